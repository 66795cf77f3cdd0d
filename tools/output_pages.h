/* output_pages.h - the number of pages of a PDF file the library wrote.
 *
 * Part of the quorvel tool, not of the library. The library's calls count a
 * file's fields and annotations, not its pages; the tool's report gives the
 * pages written too, read from the output: the trailer's /Root, its /Pages,
 * that node's /Count. */
#ifndef QUORVEL_OUTPUT_PAGES_H
#define QUORVEL_OUTPUT_PAGES_H

#include <stddef.h>
#include <stdint.h>

/* The page count of the PDF file open at fd, size bytes long, or -1 when
   it cannot be read (a layout the library does not write, damage). */
long output_pages_of_file(int fd, uint64_t size);

/* The same for a file held in memory. */
long output_pages_of_bytes(const void* data, size_t size);

#endif
