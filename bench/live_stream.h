#pragma once
// The recorded live danmaku stream the live benchmarks replay: WebSocket
// messages generated from the three samples, or read from a file of records
// (a 4-byte big-endian length, then one WebSocket message's bytes).
#include <string>
#include <vector>

namespace vorlent::bench {

// `count` WebSocket messages: Brotli batches of 1-20 packets (DANMU_MSG 85 %,
// SEND_GIFT 12 %, SUPER_CHAT_MESSAGE 3 %) with varied texts, every 50th a
// heartbeat reply. A fixed seed, so a shorter stream is a prefix of a longer.
std::vector<std::string> generate_live_stream(int count);

std::vector<std::string> read_live_stream(const char* path);
void write_live_stream(const char* path, const std::vector<std::string>& stream);

}  // namespace vorlent::bench
