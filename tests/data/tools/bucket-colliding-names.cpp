// SPDX-License-Identifier: MIT
// Made ../bucket-colliding-names.txt: 12,000 names of 16 letters that all fall in one
// bucket of a std::unordered_map (libstdc++) of 12,001 names hashed with the unseeded
// multiply-and-shift hash below, which the reader's name table once used. Anyone can
// compute such a set offline for an unseeded hash; the test reads it beside random names
// of the same length. Build: g++ -O2 -pthread bucket-colliding-names.cpp; run with 12000.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
inline std::uint64_t hashBytes(const char* bytes, std::size_t size)
{
    std::uint64_t hash = (size + 1) * 0x9E3779B97F4A7C15ull;
    for (; size >= 8; bytes += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    std::uint64_t tail = 0;
    if (size >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        tail = (std::uint64_t(last) << 32) | first;
    } else if (size > 0) {
        tail = std::uint64_t(std::uint8_t(bytes[0]))
               | std::uint64_t(std::uint8_t(bytes[size / 2])) << 8
               | std::uint64_t(std::uint8_t(bytes[size - 1])) << 16;
    }
    hash = (hash ^ tail) * 0x94D049BB133111EBull;
    return hash ^ (hash >> 29);
}
struct H
{
    size_t operator()(const std::string& s) const { return hashBytes(s.data(), s.size()); }
};
int main(int argc, char** argv)
{
    size_t n = atoi(argv[1]);
    std::unordered_map<std::string, int, H> m;
    m.emplace("__data__", 0);
    for (size_t i = 0; i < n; i++)
        m.emplace("x" + std::to_string(i), 0);
    size_t P = m.bucket_count();
    fprintf(stderr, "P=%zu\n", P);
    std::vector<std::string> out;
    std::mutex mu;
    std::atomic<bool> done{false};
    auto work = [&](int t) {
        std::mt19937_64 r(t * 7919 + 1);
        char b[16];
        while (!done) {
            for (int i = 0; i < 16; i++)
                b[i] = 'a' + r() % 26;
            if (hashBytes(b, 16) % P == 0) {
                std::lock_guard<std::mutex> l(mu);
                if (out.size() < n)
                    out.emplace_back(b, 16);
                else
                    done = true;
            }
        }
    };
    std::vector<std::thread> th;
    for (int t = 0; t < 12; t++)
        th.emplace_back(work, t);
    for (auto& x : th)
        x.join();
    for (auto& s : out)
        printf("%s\n", s.c_str());
}
