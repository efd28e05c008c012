// make-speedtest-file OUTPUT
// Writes the speed test's data file: 1,048,576 pseudo-random bytes, the same on every build.

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-speedtest-file OUTPUT\n");
        return 2;
    }
    constexpr std::size_t kBytes = 1'048'576;
    std::vector<unsigned char> bytes(kBytes);
    std::uint64_t state = 0x4B617672656C2021;  // fixed seed; splitmix64 from there
    for (std::size_t i = 0; i < kBytes; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        z ^= z >> 31;
        for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<unsigned char>(z >> (8 * b));
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, kBytes, out) != kBytes ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
