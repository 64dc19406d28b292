#pragma once
// -lh5- compression: LZSS over an 8 KiB window, coded in blocks of static Huffman
// tables (a table of code lengths for the code-length codes, the literal/length table
// and the position table), bits written most significant first.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace lzh {

struct Lh5Options {
  int chainDepth = 64;       // hash-chain candidates tried per position
  int niceLength = 128;      // a match this long is taken without looking further
  int blockBytes = 32768;    // input bytes per Huffman block (at most 65535)
  int passes = 2;            // cost-model refinements of the parse per block
};

// Returns the -lh5- stream of `size` bytes. An empty input gives an empty stream.
QByteArray EncodeLh5(const uint8_t *data, size_t size, const Lh5Options &options = {});

// Code lengths (at most maxLength bits) of a Huffman code for the given frequencies;
// unused symbols get 0. With a single used symbol its length is 0 too.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t> &freq, int maxLength);

}  // namespace lzh
