// The 53 hatch cells. Regular ones (lines, grids, checkers) come from a rule
// over the cell's coordinates; the percentage dots threshold an 8 x 8 ordered
// dither matrix, so each density spreads its dots evenly and 50 % is an exact
// checkerboard; the pictorial ones are drawn by hand below.
#include <string_view>

#include "platform/imaging/graphics.h"

namespace kestrin::imaging {

namespace {

// Calls `rule(x, y)` once for each of the 64 pixels, x rightwards and y downwards, and packs the
// hits into row bytes. 0x80 >> x puts x = 0 in bit 7, the leftmost pixel: the rule y == 0 gives
// 0xFF in row 0 and zeros below, while x == y gives 0x80, 0x40, ... 0x01.
template <typename Rule>
constexpr HatchPattern FromRule(Rule rule)
{
    // Has to start cleared, because the loop only ORs bits in and never resets one.
    HatchPattern cell {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (rule(x, y))
                cell[y] = static_cast<std::uint8_t>(cell[y] | (0x80 >> x));
    return cell;
}

// Rows of '#' (line colour) and '.' (background).
constexpr HatchPattern FromRows(const std::string_view (&rows)[8])
{
    HatchPattern cell {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (rows[y][x] == '#')
                cell[y] = static_cast<std::uint8_t>(cell[y] | (0x80 >> x));
    return cell;
}

// The recursive ordered-dither (Bayer) matrix: the lowest coordinate bits
// weigh most, so any threshold gives an even spread.
constexpr int DitherRank(int x, int y)
{
    int rank = 0;
    for (int bit = 0; bit < 3; ++bit) {
        // Bit 0 is taken first, so the later shifts carry it to the top of the rank. Pixel (1, 0)
        // goes 2, 8, 32, whereas (4, 0) differs from the origin only in bit 2 and ends at 2.
        rank = (rank << 1) | (((x ^ y) >> bit) & 1);
        rank = (rank << 1) | ((y >> bit) & 1);
    }
    return rank;
}

// Sets exactly `count` of the 64 pixels for counts from 0 to 64, as the ranks are distinct.
// Dots(3) takes ranks 0, 1 and 2, which are (0, 0), (4, 4) and (4, 0). With 32 only the top rank
// bit decides, the parity of x ^ y, hence the checkerboard. A denser cell contains every dot of a
// sparser one.
constexpr HatchPattern Dots(int count)
{
    return FromRule([count](int x, int y) { return DitherRank(x, y) < count; });
}

// Remainder in 0 .. modulus - 1 for a positive modulus. The built-in % keeps the dividend's sign,
// so at x = 0, y = 1 the difference -1 would stay -1 and pass the test `< 2` of the dark diagonal;
// here it becomes 3.
constexpr int Mod(int value, int modulus)
{
    return ((value % modulus) + modulus) % modulus;
}

// Keeps a name and its cell in one entry, so the two lookups below cannot fall out of step.
struct Style {
    std::string_view name;
    HatchPattern cell;
};

// The position in this table is the style number, so an entry must not be moved or inserted
// midway: Dot50Percent has to stay at 12. An entry too many fails to compile, but one too few
// leaves a blank name and a clear cell at the end. The moduli used in the rules divide 8, which
// lets stripes run on unbroken from one cell to the next.
constexpr Style kStyles[kHatchStyleCount] = {
    {"Horizontal", FromRule([](int, int y) { return y == 0; })},
    {"Vertical", FromRule([](int x, int) { return x == 0; })},
    {"ForwardDiagonal", FromRule([](int x, int y) { return x == y; })},
    {"BackwardDiagonal", FromRule([](int x, int y) { return x + y == 7; })},
    {"Cross", FromRule([](int x, int y) { return x == 0 || y == 0; })},
    {"DiagonalCross", FromRule([](int x, int y) { return x == y || x + y == 7; })},
    {"Dot05Percent", Dots(3)},
    {"Dot10Percent", Dots(6)},
    {"Dot20Percent", Dots(13)},
    {"Dot25Percent", Dots(16)},
    {"Dot30Percent", Dots(19)},
    {"Dot40Percent", Dots(26)},
    {"Dot50Percent", Dots(32)},
    {"Dot60Percent", Dots(38)},
    {"Dot70Percent", Dots(45)},
    {"Dot75Percent", Dots(48)},
    {"Dot80Percent", Dots(51)},
    {"Dot90Percent", Dots(58)},
    {"LightDownwardDiagonal", FromRule([](int x, int y) { return Mod(x - y, 4) == 0; })},
    {"LightUpwardDiagonal", FromRule([](int x, int y) { return Mod(x + y, 4) == 3; })},
    {"DarkDownwardDiagonal", FromRule([](int x, int y) { return Mod(x - y, 4) < 2; })},
    {"DarkUpwardDiagonal", FromRule([](int x, int y) { return Mod(x + y, 4) >= 2; })},
    {"WideDownwardDiagonal", FromRule([](int x, int y) { return Mod(x - y, 8) < 3; })},
    {"WideUpwardDiagonal", FromRule([](int x, int y) { return Mod(x + y, 8) >= 5; })},
    {"LightVertical", FromRule([](int x, int) { return x % 4 == 0; })},
    {"LightHorizontal", FromRule([](int, int y) { return y % 4 == 0; })},
    {"NarrowVertical", FromRule([](int x, int) { return x % 2 == 0; })},
    {"NarrowHorizontal", FromRule([](int, int y) { return y % 2 == 0; })},
    {"DarkVertical", FromRule([](int x, int) { return x % 4 < 2; })},
    {"DarkHorizontal", FromRule([](int, int y) { return y % 4 < 2; })},
    {"DashedDownwardDiagonal", FromRule([](int x, int y) { return y < 4 && x % 4 == y; })},
    {"DashedUpwardDiagonal", FromRule([](int x, int y) { return y < 4 && x % 4 == 3 - y; })},
    {"DashedHorizontal", FromRule([](int x, int y) { return (y == 0 && x < 4) || (y == 4 && x >= 4); })},
    {"DashedVertical", FromRule([](int x, int y) { return (x == 0 && y < 4) || (x == 4 && y >= 4); })},
    {"SmallConfetti", FromRows({"#.......",
                                "....#...",
                                ".#......",
                                "......#.",
                                "...#....",
                                ".......#",
                                "..#.....",
                                ".....#.."})},
    {"LargeConfetti", FromRows({"##......",
                                "##...##.",
                                ".....##.",
                                "..##....",
                                "..##..##",
                                "......##",
                                ".##.....",
                                ".##....."})},
    {"ZigZag", FromRows({"#......#",
                         ".#....#.",
                         "..#..#..",
                         "...##...",
                         "#......#",
                         ".#....#.",
                         "..#..#..",
                         "...##..."})},
    {"Wave", FromRows({"........",
                       "...##...",
                       "..#..#..",
                       "##....##",
                       "........",
                       "........",
                       "........",
                       "........"})},
    {"DiagonalBrick", FromRows({".......#",
                                "......#.",
                                ".....#..",
                                "....#...",
                                "...##...",
                                "..#..#..",
                                ".#....#.",
                                "#......#"})},
    {"HorizontalBrick", FromRows({"########",
                                  "#.......",
                                  "#.......",
                                  "#.......",
                                  "########",
                                  "....#...",
                                  "....#...",
                                  "....#..."})},
    {"Weave", FromRows({"#...#...",
                        ".#.#.#..",
                        "..#...#.",
                        ".#.#...#",
                        "#...#...",
                        "...#.#.#",
                        "..#...#.",
                        ".#...#.#"})},
    {"Plaid", FromRows({"#.#.#.#.",
                        ".#.#.#.#",
                        "#.#.#.#.",
                        ".#.#.#.#",
                        "####....",
                        "####....",
                        "####....",
                        "####...."})},
    {"Divot", FromRows({"........",
                        "...#....",
                        "....#...",
                        "...#....",
                        "........",
                        "#.......",
                        ".......#",
                        "#......."})},
    {"DottedGrid", FromRule([](int x, int y) { return (y == 0 && x % 2 == 0) || (x == 0 && y % 2 == 0); })},
    {"DottedDiamond", FromRule([](int x, int y) { return (x == y || x + y == 8) && x % 2 == 0; })},
    {"Shingle", FromRows({"......##",
                          "#....#..",
                          ".#..#...",
                          "..##....",
                          "...#....",
                          "....#...",
                          ".....#..",
                          "......#."})},
    {"Trellis", FromRows({"####....",
                          ".##..##.",
                          "....####",
                          ".##..##.",
                          "####....",
                          ".##..##.",
                          "....####",
                          ".##..##."})},
    {"Sphere", FromRows({"..####..",
                         ".##..##.",
                         "##....##",
                         "##...###",
                         "##.#####",
                         "########",
                         ".######.",
                         "..####.."})},
    {"SmallGrid", FromRule([](int x, int y) { return x % 4 == 0 || y % 4 == 0; })},
    {"SmallCheckerBoard", FromRule([](int x, int y) { return (x / 2 + y / 2) % 2 == 0; })},
    {"LargeCheckerBoard", FromRule([](int x, int y) { return (x / 4 + y / 4) % 2 == 0; })},
    {"OutlinedDiamond", FromRule([](int x, int y) {
         // Steps along the axes from the centre (4, 4), which is 0 there and 4 at (0, 4).
         const int distance = (x > 4 ? x - 4 : 4 - x) + (y > 4 ? y - 4 : 4 - y);
         // Draws a ring of 12 pixels: row 1 has only x = 4 (0x08), row 4 has x = 1 and x = 7
         // (0x41). Row 0 and column 0 are at least 4 away and stay clear, leaving a gap between
         // neighbouring diamonds.
         return distance == 3;
     })},
    {"SolidDiamond", FromRule([](int x, int y) {
         const int distance = (x > 4 ? x - 4 : 4 - x) + (y > 4 ? y - 4 : 4 - y);
         // The same diamond with its inside filled, 25 pixels in all; row 4 becomes 0x7F.
         return distance <= 3;
     })},
};

}  // namespace

HatchPattern HatchStylePattern(int style)
{
    // Both ends are checked because `style` is a plain int used directly as an index. The empty
    // braces zero all eight rows, so an unknown style shows as plain background.
    if (style < 0 || style >= kHatchStyleCount)
        return {};
    return kStyles[style].cell;
}

// The view points at a string literal, so it stays valid for the whole run and callers need not
// copy it.
std::string_view HatchStyleName(int style)
{
    if (style < 0 || style >= kHatchStyleCount)
        return {};
    return kStyles[style].name;
}

}  // namespace kestrin::imaging
