// The Flate (zlib format) encoding of image streams.
//
// Zlib's compress at its default level gives the exact bytes this writer
// has always produced. libdeflate writes equally valid data, no larger on
// the pictures this writer sees, about twice as fast; a large stream of a
// short document is cut into blocks of a fixed size that are compressed at once on the
// work pool and joined into one zlib stream (each block's deflate data
// ended on a byte boundary, the Adler-32 checksums combined), which any
// inflater reads as one. The cut depends on the data's size alone, so the
// bytes are the same however many processors made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pdf/pdf_error.h"
#include "platform/result/result.h"

namespace kestrin::pdf {

// The Flate encoder of image streams.
enum class FlateEncoder { Zlib, LibDeflate };

// The encoder a conversion uses unless told otherwise: libdeflate, or zlib
// in a build configured with KESTRIN_PDF_FLATE_DEFAULT=zlib (or one without
// libdeflate).
#if defined(KESTRIN_PDF_ZLIB_DEFAULT)
inline constexpr FlateEncoder kDefaultFlateEncoder = FlateEncoder::Zlib;
#else
inline constexpr FlateEncoder kDefaultFlateEncoder = FlateEncoder::LibDeflate;
#endif

// libdeflate's level: the fastest whose output is no larger than zlib's
// default level on the pictures measured (bench/README).
inline constexpr int kLibDeflateLevel = 7;
// The size of the blocks a large stream is cut into. A block shares no
// history with the one before it (libdeflate takes no preset dictionary),
// which costs a few bytes a block; blocks of a megabyte keep that under a
// tenth of a percent and still give every processor a block of a page.
inline constexpr std::size_t kFlateBlockBytes = std::size_t{1} << 20;

// Documents of fewer pages than this have their large streams cut into
// blocks. Those of more keep every processor busy with whole pages, where
// the cut would only cost time (finding where a block's deflate data ends
// means inflating it) and bytes; the rule depends on the document alone, so
// its bytes do not depend on the processors.
inline constexpr std::int32_t kBlockedDocumentPages = 8;

// The data as one zlib stream; with `blocks`, libdeflate's stream of more
// than kFlateBlockBytes is made in blocks. ImageObject when the stream's
// buffer would be larger than maxBytes, CompressionFailed when the encoder
// fails.
Result<std::vector<std::uint8_t>, PdfError> DeflateStream(std::span<const std::uint8_t> data, FlateEncoder encoder,
                                                          std::uint64_t maxBytes, bool blocks = true);

#ifdef KESTRIN_HAVE_LIBDEFLATE
// Gives the `length` bytes of the data from `from` on, either a view of data
// held elsewhere or made into `buffer` (the caller's, kept from block to
// block); a span of another length says they cannot be made.
using BlockFiller = std::function<std::span<const std::uint8_t>(std::size_t from, std::size_t length,
                                                                std::vector<std::uint8_t>& buffer)>;

// libdeflate's stream of `size` bytes of data in blocks of kFlateBlockBytes,
// the same bytes as DeflateStream makes of the data: each thread that takes
// blocks makes one filler and asks it for every block it takes, so the data
// may be made (decoded) block by block on every processor instead of whole
// beforehand. CompressionFailed when a filler fails.
Result<std::vector<std::uint8_t>, PdfError> DeflateBlocks(std::size_t size,
                                                          const std::function<BlockFiller()>& makeFiller,
                                                          std::uint64_t maxBytes);
#endif

}  // namespace kestrin::pdf
