/*
 * Gives libFuzzer its entry point and forwards each input to Exercise.
 */
#include "fuzz/imaging/fuzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrin::imaging::fuzzing::Exercise(kestrin::imaging::ImageFormat::KESTRIN_FUZZ_FORMAT, data, size);
    return 0;
}
