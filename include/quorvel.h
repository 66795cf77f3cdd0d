/*
 * quorvel.h - flatten the form fields and annotations of PDF files.
 *
 * This is the only public header of libquorvel. It is valid C (C99 and
 * later) and C++, and declares every function the library exports.
 *
 * What the library does
 * ---------------------
 * Given an input PDF and an output path, the flattening functions write a
 * new, complete PDF 1.4 file in which the appearances of form fields, of
 * annotations, or of both are drawn into the page content as ordinary
 * graphics, and the interactive objects are gone. Two counting functions
 * report what a file holds without writing anything. The library's own
 * zlib/DEFLATE decoder and PNG-predictor unfilter are exported too.
 *
 * Conventions shared by every function
 * ------------------------------------
 * - Paths are NUL-terminated byte strings handed to the system's file
 *   functions unchanged. Every call reads its input file afresh; nothing is
 *   kept between calls but the output file and the last-error text.
 * - Results are 32-bit signed integers; -1 always means failure.
 * - The words of the most recent failure are kept in one process-wide text,
 *   read with quorvel_last_error(). A failed call leaves its message there.
 *   The text is emptied by quorvel_init(), quorvel_cleanup(), a successful
 *   count and a successful flattening run; nothing else empties it (a
 *   flattening run does not clear it when it starts).
 * - Encrypted input is refused.
 * - No function throws, calls exit() or prints. Running out of memory is
 *   reported as a failure with the text "out of memory".
 *
 * Thread safety
 * -------------
 * The last-error text is shared by the whole process, so callers must not
 * call the flattening, counting or error functions from more than one thread
 * at a time. inflate_decompress() and inflate_png_unfilter() keep all their
 * state in the call and may run on any number of threads at once.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stdint.h>

#if defined(_WIN32)
#define QUORVEL_API
#elif defined(__GNUC__) || defined(__clang__)
#define QUORVEL_API __attribute__((visibility("default")))
#else
#define QUORVEL_API
#endif

#define QUORVEL_VERSION_MAJOR 0
#define QUORVEL_VERSION_MINOR 1
#define QUORVEL_VERSION_PATCH 0
#define QUORVEL_VERSION_STRING "0.1.0"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Library state and errors
 * ------------------------------------------------------------------------- */

/*
 * quorvel_init - optional start-up call.
 *
 * Empties the last-error text. The library needs no initialisation: every
 * other function may be called without it.
 *
 * Returns 1, always.
 */
QUORVEL_API int32_t quorvel_init(void);

/*
 * quorvel_cleanup - optional shut-down call.
 *
 * Empties the last-error text. The library holds no other state, so there is
 * nothing else to release; calling it more than once is harmless.
 */
QUORVEL_API void quorvel_cleanup(void);

/*
 * quorvel_last_error - the words of the most recent failure.
 *
 * Returns a pointer to the library's process-wide last-error text: a
 * NUL-terminated string of at most 1023 bytes, "" when no failure has been
 * recorded since it was last emptied. The pointer is the same on every call
 * and never NULL; the library owns the storage (do not free it). Its content
 * changes with later calls, so copy it if you need to keep it.
 */
QUORVEL_API const char* quorvel_last_error(void);

/* ---------------------------------------------------------------------------
 * Flattening
 * ------------------------------------------------------------------------- */

/*
 * quorvel_all - flatten form fields and annotations.
 *
 * Reads the PDF file at input_path and writes a new PDF 1.4 file to
 * output_path in which every form field widget and every other annotation
 * that has an appearance is drawn into its page, and the interactive form
 * (the /AcroForm dictionary and its field objects) and the flattened
 * annotations are removed. Annotations without an appearance stream get a
 * simple drawing made from their geometry; hidden annotations are removed
 * without a drawing.
 *
 * The output is first written to a temporary file next to output_path and
 * then renamed over it, so on failure nothing at output_path has changed,
 * and output_path may name the input file itself (flattening in place).
 * When output_path is a symbolic link, its target is replaced; when it is
 * not a regular file (a pipe, a device) it is written directly.
 *
 * Returns 0 when the output file was written (the last-error text is then
 * emptied), -1 on failure with one of these texts:
 *   "NULL input path", "NULL output path", "out of memory",
 *   "input: <reason the input could not be loaded>",
 *   "flatten plan failed: <reason>",
 *   "failed to build output", "cannot write <path>",
 *   "short write to <path>", "close error on <path>".
 * The input reasons are "cannot open <path>", "empty input file: <path>",
 * "read error on <path>", "encrypted PDFs are not supported: <path>",
 * "no PDF objects found — not a PDF: <path>" (an em dash, UTF-8),
 * "object number N out of range for a M-byte file" and
 * "could not resolve the page tree (obj N is not a /Pages or /Page object,
 * or tree is broken)".
 */
QUORVEL_API int32_t quorvel_all(const char* input_path, const char* output_path);

/*
 * quorvel_forms - flatten form fields only.
 *
 * As quorvel_all(), but only form field widgets are drawn and removed; every
 * other annotation stays interactive on its page. The interactive form is
 * removed from the document. Same results and messages as quorvel_all().
 */
QUORVEL_API int32_t quorvel_forms(const char* input_path, const char* output_path);

/*
 * quorvel_annotations - flatten annotations only.
 *
 * As quorvel_all(), but only annotations that are not form field widgets are
 * drawn and removed (links and popups included); the widgets and the
 * interactive form stay. Same results and messages as quorvel_all().
 */
QUORVEL_API int32_t quorvel_annotations(const char* input_path, const char* output_path);

/* ---------------------------------------------------------------------------
 * Counting
 * ------------------------------------------------------------------------- */

/*
 * quorvel_field_count - number of terminal form fields.
 *
 * Counts the nodes without kids below the form's /Fields array (a field whose
 * widgets are separate kid objects counts once per widget). At most 1024
 * /Fields entries, 4096 kids per node and 8 levels below /Fields are
 * considered, and the walk stops after 200000 nodes.
 *
 * Returns the count (0 when the document has no form) and empties the
 * last-error text, or -1 when the file cannot be loaded, with the loader's
 * message (see quorvel_all(), without the "input: " prefix).
 */
QUORVEL_API int32_t quorvel_field_count(const char* input_path);

/*
 * quorvel_annotation_count - number of annotation references on all pages.
 *
 * Sums, over the pages, the /Annots references that name an object defined
 * in the file (at most 512 per page), whatever their kind: widgets, links and
 * popups alike. A reference listed twice counts twice.
 *
 * Returns the count and empties the last-error text, or -1 when the file
 * cannot be loaded, with the loader's message.
 */
QUORVEL_API int32_t quorvel_annotation_count(const char* input_path);

/* ---------------------------------------------------------------------------
 * Decoders
 * ------------------------------------------------------------------------- */

/*
 * inflate_decompress - decode a zlib (RFC 1950) stream of DEFLATE (RFC 1951)
 * data into a caller-supplied buffer, in one call.
 *
 * src, src_len:  the zlib stream, starting with its two header bytes. The
 *                header's window size and check bits are not examined; the
 *                Adler-32 trailer and any bytes after the final block are
 *                ignored. src is never read outside [src, src + src_len).
 * dst, dst_cap:  the output buffer; the whole decoded data must fit in it.
 *                dst_cap may be at most 1 GiB (1073741824). Nothing is
 *                written at or past dst + dst_cap. Passing
 *                (unsigned char *)UINTPTR_MAX as dst selects counting: nothing
 *                is written and only the decoded size is measured.
 * out_len:       receives the number of bytes produced; set to 0 on entry and
 *                left 0 on failure.
 *
 * A NULL out_len, a NULL src, or a NULL dst with dst_cap > 0 is refused with
 * -1 (nothing is read or written).
 *
 * Returns 0 on success and -1 on failure. The decoder is lenient about
 * damaged data: a malformed block or code (an invalid block type, a stored
 * length that does not match its complement, a bad Huffman code description,
 * an invalid symbol, a distance too far back) ends decoding with success and
 * the bytes produced up to that point. It fails when src_len < 2, when
 * dst_cap exceeds 1 GiB, when the header names another method than 8 or a
 * preset dictionary, when the input ends before the final block is complete,
 * and when the output would not fit in dst_cap. After a failure the buffer
 * may hold partial output that must not be relied on.
 *
 * Thread safety: may be called from any number of threads at once.
 */
QUORVEL_API int32_t inflate_decompress(const unsigned char* src, uint64_t src_len,
                                       unsigned char* dst, uint64_t dst_cap, uint64_t* out_len);

/*
 * inflate_png_unfilter - undo PNG row filters (RFC 2083, filter method 0),
 * one byte per pixel, in place.
 *
 * data, len:  rows of row_bytes + 1 bytes: one filter-type byte (0 None,
 *             1 Sub, 2 Up, 3 Average, 4 Paeth) followed by the row's filtered
 *             bytes. A tail shorter than a whole row is ignored.
 * row_bytes:  bytes per row, not counting the type byte.
 *
 * On success the first n * row_bytes bytes of data hold the n = len /
 * (row_bytes + 1) unfiltered rows, contiguous and without their type bytes;
 * the bytes after them have no meaning. The caller computes the output
 * length as n * row_bytes.
 *
 * Returns 0 on success (also when len holds no whole row; the data is then
 * untouched), -1 when row_bytes <= 0 (data untouched) or when a row's type
 * byte is above 4. In the second case the rows before it are unfiltered at
 * the start of data and the rest of the input follows them; treat the whole
 * result as invalid. Only the len bytes at data are read or written.
 *
 * Thread safety: may be called from any number of threads at once.
 */
QUORVEL_API int32_t inflate_png_unfilter(unsigned char* data, uint64_t len, int32_t row_bytes);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
