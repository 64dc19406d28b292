#pragma once
// -lh5- compression: LZSS over an 8 KiB window, coded in blocks of static Huffman
// tables (a table of code lengths for the code-length codes, the literal/length table
// and the position table), bits written most significant first.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace lzh {

struct Lh5Options {
  int chainDepth = 64;       // hash-chain candidates tried at a position that is searched
  int niceLength = 16;       // a match this long is taken as found: the positions inside it are
                             // not searched, but for the probes below
  int blockBytes = 262144;   // input bytes parsed together (1024 to 1 MiB); a block of the
                             // stream holds at most 65535 items, so a parse may give several
  int passes = 1;            // cheapest-path parses under the code lengths of the one before
                             // (the first under those of the greedy parse)
  int headProbes = 1;        // positions searched after the start of a match taken as found
  int tailProbes = 2;        // and before its end
};

// Returns the -lh5- stream of `size` bytes. An empty input gives an empty stream.
QByteArray EncodeLh5(const uint8_t *data, size_t size, const Lh5Options &options = {});

// Code lengths (at most maxLength bits) of a Huffman code for the given frequencies;
// unused symbols get 0. With a single used symbol its length is 0 too.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t> &freq, int maxLength);

}  // namespace lzh
