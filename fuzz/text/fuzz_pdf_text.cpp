// The PDF information strings: whatever the text, the encoded bytes are
// 7-bit and form one literal string, so nothing escapes the parentheses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "pdf/pdf_text.h"

namespace {

// True when "(" + encoded + ")" is one PDF literal string: unescaped
// parentheses balance and never close the outer one early.
bool OneLiteralString(const std::string& encoded)
{
    int depth = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r')
            return false;
        if (c == '\\') {
            ++i;  // the escaped character, or the first digit of an octal escape
            if (i >= encoded.size())
                return false;
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            return false;
    }
    return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!OneLiteralString(kestrin::pdf::EncodeTextString(text)))
        std::abort();
    if (size >= sizeof(int) * 6) {
        std::tm time {};
        int fields[6];
        std::memcpy(fields, data, sizeof fields);
        time.tm_year = fields[0];
        time.tm_mon = fields[1];
        time.tm_mday = fields[2];
        time.tm_wday = fields[3];
        time.tm_hour = fields[4];
        time.tm_yday = fields[5];
        kestrin::pdf::FormatDefaultCreationDate(time);
    }
    return 0;
}
