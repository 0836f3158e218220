/*
 * Keeps one process-wide log, made of a level and a sink, in globals. Set changes both under the
 * sink mutex and mirrors whether a sink exists in an atomic, so Enabled needs no lock. Write
 * formats the line, copies the sink under the mutex and calls the copy after releasing it, so a
 * sink that calls Set cannot deadlock.
 */
#include "oss/client/clientlog.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

namespace numbra::oss::client {

namespace {

std::atomic<int> g_level{0};
std::mutex g_sinkMutex;
LogSink g_sink;
std::atomic<bool> g_hasSink{false};

// std::localtime shares one buffer; serialise its use.
std::mutex g_timeMutex;

}  // namespace

void ClientLog::Set(LogLevel level, LogSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
    g_hasSink = static_cast<bool>(g_sink);
    g_level = static_cast<int>(level);
}

void ClientLog::Reset() { Set(LogLevel::Off, nullptr); }

LogLevel ClientLog::Level() { return static_cast<LogLevel>(g_level.load()); }

bool ClientLog::Enabled(LogLevel level) {
    // Off is never enabled, and level All (7) enables every level.
    return g_hasSink.load() && level != LogLevel::Off && g_level.load() >= static_cast<int>(level);
}

void ClientLog::Write(LogLevel level, const char *tag, const char *format, ...) {
    if (!Enabled(level)) return;

    // Holds 2048 characters plus the terminator. A longer message is cut: if vsnprintf reports
    // 3000, the length becomes 2048.
    char message[2049];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t length = written < 0 ? 0 : static_cast<size_t>(written);
    if (length > sizeof message - 1) length = sizeof message - 1;
    while (length > 0 && message[length - 1] == '\n') --length;

    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // Zero-filled so that a failed localtime leaves an empty time stamp.
    char stamp[32] = {0};
    {
        std::lock_guard<std::mutex> lock(g_timeMutex);
        if (const std::tm *local = std::localtime(&seconds)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S.", local);
    }
    std::ostringstream thread;
    thread << std::this_thread::get_id();

    char millisText[8];
    // Pads the milliseconds to three digits: 5 becomes 005.
    std::snprintf(millisText, sizeof millisText, "%03d", static_cast<int>(millis));
    std::string line;
    // Lines read [time.ms][LEVEL][tag][thread id]message followed by exactly one line end, which
    // is why trailing line ends were stripped from the message.
    line.reserve(length + 96);
    line += "[";
    line += stamp;
    line += millisText;
    line += "]";
    line += LevelTag(level);
    line += "[";
    line += tag ? tag : "";
    line += "][";
    line += thread.str();
    line += "]";
    line.append(message, length);
    line += "\n";

    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) sink(level, line);
}

void ClientLog::StandardErrorSink(LogLevel, const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

const char *ClientLog::LevelName(LogLevel level) {
    static const char *const names[] = {"off", "fatal", "error", "warn", "info", "debug", "trace", "all"};
    auto index = static_cast<unsigned>(level);
    // Levels outside 0 to 7 give an empty string.
    return index < 8 ? names[index] : "";
}

const char *ClientLog::LevelTag(LogLevel level) {
    static const char *const tags[] = {"[OFF]", "[FATAL]", "[ERROR]", "[WARN]", "[INFO]", "[DEBUG]", "[TRACE]", "[ALL]"};
    auto index = static_cast<unsigned>(level);
    return index < 8 ? tags[index] : "";
}

}  // namespace numbra::oss::client
