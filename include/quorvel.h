/*
 * quorvel.h - flatten the form fields and annotations of PDF files.
 *
 * This is the only public header of libquorvel. It is valid C (C99 and
 * later) and C++, and declares every function the library exports.
 *
 * What the library does
 * ---------------------
 * Given an input PDF and an output path, the flattening functions write a
 * new, complete PDF file in which the appearances of form fields, of
 * annotations, or of both are drawn into the page content as ordinary
 * graphics, and the interactive objects are gone. Fields that hold a value
 * but no usable appearance (or whose form asks viewers to redraw them) get
 * an appearance generated from the value, so no filled value is lost.
 * quorvel_flatten() and quorvel_flatten_mem() take an options record (which
 * pages, what to keep, compression, a password); quorvel_all(),
 * quorvel_forms() and quorvel_annotations() are the same run with default
 * options. Counting functions report what a file holds without writing
 * anything. The library's own zlib/DEFLATE decoder and PNG-predictor
 * unfilter are exported too.
 *
 * Conventions shared by every function
 * ------------------------------------
 * - Paths are NUL-terminated byte strings handed to the system's file
 *   functions unchanged. Every call reads its input file afresh; nothing is
 *   kept between calls but the output file and the last-error text.
 * - Results are 32-bit signed integers; -1 always means failure.
 * - The words of the most recent failure are kept in a last-error text of
 *   the calling thread, read with quorvel_last_error(). A failed call leaves
 *   its message there. The text is emptied by quorvel_init(),
 *   quorvel_cleanup(), a successful count and a successful flattening run;
 *   nothing else empties it (a flattening run does not clear it when it
 *   starts).
 * - Encrypted input (the standard security handler, revisions 2 to 6: RC4,
 *   AES-128 and AES-256) is read when it opens with the empty password or
 *   with the password given in the options, which is tried as the user and
 *   as the owner password; the empty password is tried first. The output is
 *   written without encryption, so that it opens everywhere.
 * - Memory: a run holds its input whole, and beside it a budget of 64 times
 *   the input's size plus 256 MiB bounds everything whose size follows from
 *   what the data decodes to, counted while it is held: decoded object
 *   streams with the members copied out of them (and their 40-byte index
 *   records), decoded page content and appearance streams with the
 *   intermediate results of their filter chains, the joined content that
 *   compressed output compresses, and the output of quorvel_flatten_mem().
 *   A run's peak resident memory stays within the input's size + that
 *   budget + 40 bytes per object of the file itself and 32 per flattened
 *   annotation + 64 MiB (the program, threads, output pieces on their way
 *   to the disk, buffers below 64 MiB as they grow). An input that needs
 *   more fails with "input needs more memory than allowed: <what>" rather
 *   than by exhausting the machine.
 * - No function throws, calls exit() or prints. Running out of memory is
 *   reported as a failure with the text "out of memory".
 *
 * Checking the output
 * -------------------
 * Before an output replaces anything (or, for quorvel_flatten_mem(), before
 * it is handed out), the library reads it back from the bytes it has just
 * written (the temporary file, never the final path) with its own loader,
 * and checks that:
 * - the trailer's /Root names a catalog dictionary, whose page tree reaches
 *   exactly the pages written, in order, every node with a right /Count;
 * - every page's /Contents names streams that decode as well as the input
 *   page's did, and a page keeps at least as much content as its input page
 *   had (the new drawings aside);
 * - every name the library's own drawings use (its Form XObjects, fonts and
 *   graphics states, on the pages and in the Form XObjects it generates)
 *   resolves through the resources to an object of the right kind;
 * - every reference in an object a reader can reach names an object that is
 *   written. A reference that named nothing in the input already, and in the
 *   exact output one to an object the flattening removed, reads as null in
 *   PDF and is accepted; one to an object of the input that the output lacks,
 *   or to an object the library added but did not write, is not;
 * - the cross-reference table or stream says exactly where every object is:
 *   offsets, generations, the members of object streams, /Size and startxref.
 * A failed check fails the run with "output check failed: <what>", for
 * example "output check failed: page 1 lost its content: 22896 bytes in the
 * input, 0 in the output"; the file at the output path is left as it was and
 * no temporary file remains. An output for a pipe or a device, which cannot
 * be read back, is held in memory until it has passed. The check is on by
 * default, also for quorvel_all(), quorvel_forms() and quorvel_annotations();
 * quorvel_options.verify = 0 turns it off for callers that check outputs
 * themselves. It reads the output in pieces of about a megabyte and releases
 * the input first, so a run's peak memory does not grow; it costs about a
 * tenth of a run's time on one thread and less on all threads (measured on
 * a 2,000-page, 57 MB form: 11% and 9%; see README).
 *
 * Thread safety
 * -------------
 * Every function may be called from any number of threads at once, on
 * different files (or on the same input file). The last-error and warning
 * texts belong to the calling thread: a thread reads the words of its own
 * last failure, never another thread's. Two runs writing the same output
 * path at the same time leave one of the two complete outputs there.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QUORVEL_API
#elif defined(__GNUC__) || defined(__clang__)
#define QUORVEL_API __attribute__((visibility("default")))
#else
#define QUORVEL_API
#endif

#define QUORVEL_VERSION_MAJOR 0
#define QUORVEL_VERSION_MINOR 3
#define QUORVEL_VERSION_PATCH 0
#define QUORVEL_VERSION_STRING "0.3.0"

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
 * Returns a pointer to the calling thread's last-error text: a
 * NUL-terminated string of at most 1023 bytes, "" when no failure has been
 * recorded on this thread since it was last emptied. The pointer is the same
 * on every call of one thread and never NULL; the library owns the storage
 * (do not free it), which lasts as long as the thread. Its content changes
 * with later calls, so copy it if you need to keep it.
 */
QUORVEL_API const char* quorvel_last_error(void);

/*
 * quorvel_version - the library's version at run time.
 *
 * Returns "MAJOR.MINOR.PATCH" of the library actually loaded (the header's
 * QUORVEL_VERSION_STRING is the version a program was built against). The
 * text is static; never NULL.
 */
QUORVEL_API const char* quorvel_version(void);

/*
 * quorvel_last_warnings - what the calling thread's last flattening or
 * counting run repaired or could not find.
 *
 * A damaged input is read as far as it can be (pages the page tree announces
 * but that cannot be reached, a page tree /Count that is wrong, which the
 * output corrects, objects that are referenced but missing: "the page
 * content object N is missing" or "... is not a stream", "the annotation N
 * is missing"), and the run still succeeds; these warnings say what was
 * wrong. A run that
 * flattens the fields of a form carrying XFA data warns "the form's XFA data
 * is not drawn; pages show only their static content" (that data is not
 * read; what is drawn is what the pages hold and the AcroForm widgets).
 * Returns the
 * warnings of the last run on this thread, one per line ("" when there were
 * none), and stores their number in *count when count is not NULL. The text
 * belongs to the library and is replaced by the next run on this thread.
 */
QUORVEL_API const char* quorvel_last_warnings(int32_t* count);

/* ---------------------------------------------------------------------------
 * Options
 * ------------------------------------------------------------------------- */

/* What a run flattens (quorvel_options.mode). */
#define QUORVEL_MODE_FORMS 1       /* form fields only */
#define QUORVEL_MODE_ANNOTATIONS 2 /* annotations only */
#define QUORVEL_MODE_ALL 3         /* both (the default) */

/*
 * quorvel_options - how one run flattens.
 *
 * Always start from quorvel_options_init(), which sets every field to its
 * default and `size` to the size of the record the program was built with;
 * then change the fields you need. The library reads only the fields that
 * lie within `size`, so a program built against an older, shorter record
 * keeps working with a newer library (fields it does not know keep their
 * defaults). A NULL options pointer means the defaults, which flatten
 * exactly as quorvel_all() does.
 */
typedef struct quorvel_options {
  uint32_t size;           /* sizeof(quorvel_options), set by quorvel_options_init() */
  int32_t mode;            /* QUORVEL_MODE_ALL (default), _FORMS or _ANNOTATIONS */
  int32_t keep_links;      /* nonzero: Link annotations stay interactive */
  const char* pages;       /* only these pages, 1-based: "3", "1-3,7", "5-" (to the
                              end); NULL or "" for every page */
  int32_t no_generate;     /* nonzero: draw stored appearances only, never generate one
                              from a field's value */
  int32_t compress;        /* nonzero: compress every stream the run writes, leave
                              out objects nothing refers to any more, and number the
                              objects written 1, 2, 3... (generation 0) */
  int32_t object_streams;  /* nonzero (with compress): pack every object that is not a
                              stream into compressed object streams and write a
                              cross-reference stream (the output is then PDF 1.5) */
  const char* password;    /* for encrypted input, UTF-8; NULL means the empty one */
  int32_t threads;         /* threads a run may use: 0 (default) as many as help, 1
                              only the calling thread */
  int32_t unsafe_in_place; /* nonzero: when no temporary file can be created beside
                              the output, rewrite the output file in place (not
                              atomic: a failure or a kill can destroy it) */
  int32_t verify;          /* nonzero (the default): read the output back and check
                              it before it is published (see "Checking the output"
                              at the top); 0 for callers that check outputs
                              themselves. A record too short to hold it checks */
} quorvel_options;

/*
 * quorvel_options_init - fill an options record with the defaults.
 *
 * Sets size to sizeof(quorvel_options), mode to QUORVEL_MODE_ALL, verify to 1
 * and every other field to 0 or NULL. A NULL opt is ignored. It is defined here in the
 * header, so that it is compiled into the program with the program's own idea
 * of the record: a library newer than the program never writes past the
 * record the program has.
 */
static inline void quorvel_options_init(quorvel_options* opt) {
  if (!opt) return;
  opt->size = (uint32_t)sizeof(quorvel_options);
  opt->mode = QUORVEL_MODE_ALL;
  opt->keep_links = 0;
  opt->pages = NULL;
  opt->no_generate = 0;
  opt->compress = 0;
  opt->object_streams = 0;
  opt->password = NULL;
  opt->threads = 0;
  opt->unsafe_in_place = 0;
  opt->verify = 1;
}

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
 *   "failed to build output", "cannot write <path>: <reason>",
 *   "short write to <path>: <reason>", "close error on <path>: <reason>",
 *   "output check failed: <what>" (see "Checking the output" above).
 * The input reasons are "cannot open <path>: <reason>", "empty input file:
 * <path>", "read error on <path>: <reason>", "input is a directory: <path>",
 * "encrypted PDF: a password is required: <path>" (the empty password does
 * not open the file), "encrypted PDFs with this security handler are not
 * supported: <path>" (another security handler, an unknown revision or
 * crypt method, or an encryption dictionary that cannot be used),
 * "encrypted PDF: its encryption dictionary is cut short, so it cannot be
 * decrypted: <path>" and "encrypted PDF: the trailer that holds its /ID is
 * missing, so it cannot be decrypted: <path>" (a file cut short that has
 * lost the trailer naming its encryption dictionary: that dictionary still
 * tells it is encrypted, but it is cut itself, or the file key needs the
 * /ID that only the trailer held, as revisions 2 to 4 do),
 * "no PDF objects found — not a PDF: <path>" (an em dash, UTF-8),
 * "object number N out of range for a M-byte file",
 * "object N is larger than 4 GiB, which is not supported: <path>",
 * "the document catalog is missing: <path>" (neither the trailer's /Root
 * nor any object of the file is a catalog dictionary, as in a file cut
 * short before its catalog: no output could be opened, so none is written)
 * "the document catalog names no page tree: <path>" (the catalog has no
 * /Pages reference, so no reader finds a page in the output either; a
 * count still reads such a file) and "could not resolve the page tree (obj N
 * is not a /Pages or /Page object, or tree is broken)" (the tree is read as
 * other readers read it: its top a /Pages node, each kid a reference «N G
 * R» to a page or a node, each by its own /Type).
 * <reason> is the system's own words for the failure, as strerror() gives
 * them: "cannot write out/x.pdf: No such file or directory", "short write to
 * out.pdf: No space left on device", "cannot open in.pdf: Permission
 * denied", "read error on in.pdf: Input/output error". A regular file that
 * ends before the size it had when it was opened gives "read error on
 * <path>: the file ended before its N bytes were read". Callers that match
 * messages match their start, which stays as listed.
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

/*
 * quorvel_flatten - flatten with options.
 *
 * As quorvel_all() (same output file handling, same messages), with the
 * mode and everything else taken from opt (NULL: the defaults, which give
 * exactly what quorvel_all() writes). Besides the messages of quorvel_all()
 * it fails with:
 *   "invalid options: <why>" (an unknown mode, a page range that cannot be
 *   read such as "0" or "3-1", a size smaller than the first field),
 *   "input: encrypted PDF: wrong password: <path>" (a password was given,
 *   and neither it nor the empty one opens the file; without a password the
 *   text is "input: encrypted PDF: a password is required: <path>"),
 *   "cannot create a temporary file in <dir>: <reason>",
 *   "input needs more memory than allowed: <what>".
 * A page selection that names pages the document does not have flattens the
 * pages it has (the others are reported as warnings). With a page selection,
 * the interactive form stays in the document while any of its widgets stays
 * on a page that was not selected.
 *
 * Returns 0 when the output was written, -1 on failure. Warnings of the run
 * are read with quorvel_last_warnings().
 */
QUORVEL_API int32_t quorvel_flatten(const char* input_path, const char* output_path,
                                    const quorvel_options* opt);

/*
 * quorvel_flatten_mem - flatten a PDF held in memory into memory.
 *
 * in, in_len:   the input file's bytes (in_len >= 1); not modified, not kept.
 * out, out_len: on success *out receives a new buffer holding the output
 *               file's *out_len bytes, which the caller releases with
 *               quorvel_free(); on failure *out is NULL and *out_len 0.
 * opt:          as for quorvel_flatten().
 *
 * The output bytes are exactly those quorvel_flatten() writes for the same
 * input and options. Messages name the input "<memory>". Returns 0, or -1
 * (NULL pointers: "NULL input buffer", "NULL output pointer"; an empty input:
 * "empty input file: <memory>"; and the messages of quorvel_flatten()).
 */
QUORVEL_API int32_t quorvel_flatten_mem(const void* in, size_t in_len, void** out, size_t* out_len,
                                        const quorvel_options* opt);

/*
 * quorvel_free - release a buffer the library returned (quorvel_flatten_mem).
 * NULL is ignored.
 */
QUORVEL_API void quorvel_free(void* p);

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

/*
 * quorvel_count - both counts at once, with options.
 *
 * Stores the numbers quorvel_field_count() and quorvel_annotation_count()
 * return into *fields and *annotations (either may be NULL). Only the
 * password of opt is used (NULL opt: the empty password), so that encrypted
 * files can be counted. Returns 0 (the last-error text emptied), or -1 with
 * the loader's message; the outputs are then left as they were.
 */
QUORVEL_API int32_t quorvel_count(const char* input_path, const quorvel_options* opt,
                                  int32_t* fields, int32_t* annotations);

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
 * Thread safety: may be called from any number of threads at once. The
 * whole of [dst, dst + dst_cap) belongs to the call until it returns: bytes
 * past the decoded data may be read and written back unchanged while it
 * decodes (so no other thread may use them meanwhile); after the call they
 * hold what they held before.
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
 * A NULL data with len > 0 is refused with -1 (nothing is read or written);
 * a NULL data with len 0 is an empty input.
 *
 * Thread safety: may be called from any number of threads at once.
 */
QUORVEL_API int32_t inflate_png_unfilter(unsigned char* data, uint64_t len, int32_t row_bytes);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
