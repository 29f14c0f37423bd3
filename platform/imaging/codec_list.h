// Every image format the library reads, one row each; adding a format is
// adding its row (and its codec's functions). From the rows come the
// ImageFormat values and their names, the decoders
// (decoding::Sniff<Format> and decoding::Decode<Format>, declared in
// platform/imaging/codecs/decoder_internal.h and listed in
// platform/imaging/decoders.cpp), the encoders (platform/imaging/encoders.cpp),
// the file-name extensions HasImageExtension accepts
// (platform/files/image_extensions.cpp) and one fuzz target a format,
// fuzz_imaging_<format> (fuzz/imaging/CMakeLists.txt reads the rows).
//
// CODEC(Format, Name, Extensions, Encoder, EncoderId, MimeType, FileNames, Signature)
//   Name        the format's name ("TIFF")
//   Extensions  the extensions of its files, upper case, space-separated
//   Encoder     None (read only), Single or Multi (multi-frame files)
//   EncoderId   the first word of the encoder's class identifier; the rest
//               is the same for every built-in encoder (kEncoderIdTail)
//   MimeType, FileNames   as the encoder list reports them
//   Signature   the first bytes of a file of the format (a string literal),
//               which the fuzz target puts in front of its inputs
// The rows with an encoder are in the order the encoder list has always
// given: BMP, JPEG, GIF, TIFF, PNG. The signatures the decoders sniff do not
// overlap, so the order of the rows does not matter to them.
#pragma once

// clang-format off
#define KESTRIN_CODECS(CODEC) \
    CODEC(Bmp,  "BMP",  ".BMP .DIB",       Single, 0x557cf400, "image/bmp",  "*.BMP;*.DIB;*.RLE",        "BM") \
    CODEC(Jpeg, "JPEG", ".JPG .JPE .JPEG", Single, 0x557cf401, "image/jpeg", "*.JPG;*.JPEG;*.JPE;*.JFIF", "\xFF\xD8\xFF") \
    CODEC(Gif,  "GIF",  ".GIF",            Single, 0x557cf402, "image/gif",  "*.GIF",                    "GIF89a") \
    CODEC(Tiff, "TIFF", ".TIF .TIFF",      Multi,  0x557cf405, "image/tiff", "*.TIF;*.TIFF",             "II*\0") \
    CODEC(Png,  "PNG",  ".PNG",            Single, 0x557cf406, "image/png",  "*.PNG",                    "\x89PNG\r\n\x1A\n") \
    CODEC(Emf,  "EMF",  ".EMF",            None,   0,          "",           "",                         "\x01\0\0\0") \
    CODEC(Wmf,  "WMF",  ".WMF",            None,   0,          "",           "",                         "\xD7\xCD\xC6\x9A")
// clang-format on
