#pragma once
#include <functional>
#include <string>

namespace numbra::oss::client {

/// Levels of the client log; a message of level L is written when the current level is at least L.
enum class LogLevel { Off = 0, Fatal = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6, All = 7 };

/// Receives each finished log line (with its line end) and its level.
using LogSink = std::function<void(LogLevel level, const std::string &line)>;

/// The process-wide client log: a level and a sink (none when logging is off).
class ClientLog {
public:
    /// Sets level and sink together.
    static void Set(LogLevel level, LogSink sink);
    /// Level 0 (off) and no sink.
    static void Reset();
    /// The current level.
    static LogLevel Level();
    /// True when a sink is set and the current level is at least the given one.
    static bool Enabled(LogLevel level);
    /// Formats and writes one line when Enabled(level); printf-style format.
    static void Write(LogLevel level, const char *tag, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    /// The default sink: writes the line to standard error.
    static void StandardErrorSink(LogLevel level, const std::string &line);
    /// "off", "fatal", ... "all" for a level.
    static const char *LevelName(LogLevel level);
    /// "[OFF]", "[FATAL]", ... "[ALL]" for a level.
    static const char *LevelTag(LogLevel level);
};

}  // namespace numbra::oss::client

/// Logs through ClientLog; the arguments are evaluated only when the level is enabled.
#define OSS_LOG(level, tag, ...)                                   \
    do {                                                           \
        if (::numbra::oss::client::ClientLog::Enabled(level)) {                    \
            ::numbra::oss::client::ClientLog::Write(level, tag, __VA_ARGS__);      \
        }                                                          \
    } while (0)
