// Mends the checksums of a fuzz input before it is decoded, so that the
// fuzzer's mutations reach the parsers instead of stopping at a checksum
// test: every PNG chunk gets its CRC-32 recomputed, every Ogg page its CRC.
// Inputs that are neither are left as they are.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace snow::fuzz {

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void mend_png(std::vector<std::uint8_t>& d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() < 8 || std::memcmp(d.data(), sig, 8) != 0) return;
    std::size_t at = 8;
    while (d.size() - at >= 12) {
        const std::uint32_t len = be32(&d[at]);
        if (len > d.size() - at - 12) break;
        const std::uint32_t crc = std::uint32_t(crc32(crc32(0, nullptr, 0), &d[at + 4], len + 4));
        for (int i = 0; i < 4; ++i) d[at + 8 + len + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + std::size_t(len);
    }
}

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, no reflection,
// starting at 0, computed with the checksum field zeroed.
inline std::uint32_t ogg_crc(const std::uint8_t* p, std::size_t n) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        ready = true;
    }
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

inline void mend_ogg(std::vector<std::uint8_t>& d) {
    std::size_t at = 0;
    while (d.size() - at >= 27 && std::memcmp(&d[at], "OggS", 4) == 0) {
        const std::size_t segments = d[at + 26];
        if (d.size() - at < 27 + segments) break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += d[at + 27 + i];
        const std::size_t len = 27 + segments + body;
        if (d.size() - at < len) break;
        std::memset(&d[at + 22], 0, 4);
        const std::uint32_t crc = ogg_crc(&d[at], len);
        for (int i = 0; i < 4; ++i) d[at + 22 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));  // little-endian
        at += len;
    }
}

}  // namespace snow::fuzz
