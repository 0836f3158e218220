#include "analytics/client/stagingconsumer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "analytics/client/encoding.h"

namespace numbra::analytics::client {

namespace {

bool IsRecordLine(const std::string &line) {
    return !line.empty() && line.front() == '{' && line.back() == '}';
}

// The staging path is UTF-8; a narrow path would be taken in the ANSI code
// page on Windows, where a user folder with other letters is common.
std::filesystem::path FilePath(const std::string &utf8) { return std::filesystem::u8path(utf8); }

void TruncateFile(const std::string &path) {
    if (path.empty()) return;
    std::ofstream file(FilePath(path), std::ios::out | std::ios::trunc);
}

// Replaces the file with the records through a temporary file and a rename,
// so that the old content stays whole until the new one is written.
template <class Iterator>
bool ReplaceFile(const std::string &path, Iterator first, Iterator last) {
    const std::string temp_path = path + ".tmp";
    bool written;
    {
        std::ofstream file(FilePath(temp_path), std::ios::out | std::ios::trunc);
        for (Iterator it = first; it != last; ++it) file << *it << '\n';
        file.close();
        written = static_cast<bool>(file);
    }
    std::error_code error;
    if (written) std::filesystem::rename(FilePath(temp_path), FilePath(path), error);
    if (!written || error) {
        std::filesystem::remove(FilePath(temp_path), error);
        std::cerr << "Analytics SDK could not write the staging file: " << path << std::endl;
        return false;
    }
    return true;
}

}  // namespace

StagingConsumer::StagingConsumer(std::string server_url, std::string staging_file_path, uint32_t record_limit)
    : staging_file_path_(std::move(staging_file_path)),
      record_limit_(record_limit),
      sender_(std::make_unique<BatchSender>(std::move(server_url))) {}

StagingConsumer::~StagingConsumer() { Close(); }

size_t StagingConsumer::FreeSlotsLocked() const {
    return queue_.size() >= record_limit_ ? 0 : record_limit_ - queue_.size();
}

void StagingConsumer::Send(const utils::ObjectNode &record) {
    std::string json = utils::ObjectNode::ToJson(record);
    if (log_) std::cout << "add record:" << json << std::endl;
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    if (closed_) return;
    queue_.push_back(std::move(json));
    if (queue_.size() > record_limit_) {
        queue_.pop_front();
        if (log_) std::cout << "record is full, delete record" << std::endl;
    }
}

void StagingConsumer::LoadStagedRecords() {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    if (closed_) return;
    LoadLocked(true);
}

void StagingConsumer::LoadLocked(bool truncate_file) {
    if (!load_pending_ && !file_staging_) return;
    size_t free = FreeSlotsLocked();
    if (free != 0 && !staging_file_path_.empty()) {
        std::deque<std::string> staged;
        std::ifstream file(FilePath(staging_file_path_), std::ios::in | std::ios::binary);
        std::string line;
        while (file && std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!IsRecordLine(line)) continue;
            staged.push_back(std::move(line));
            if (staged.size() > free) staged.pop_front();
        }
        // Staged records are older than anything queued since the start.
        if (!file_staging_) staged_in_queue_ += staged.size();
        queue_.insert(queue_.begin(), std::make_move_iterator(staged.begin()),
                      std::make_move_iterator(staged.end()));
    }
    // The file keeps every staged record until the collector has accepted it
    // (FlushPart rewrites it after each accepted batch). Only the file-backed
    // mode, which loads on every call, empties it here.
    if (truncate_file && file_staging_) TruncateFile(staging_file_path_);
    load_pending_ = false;
}

bool StagingConsumer::Flush() {
    LoadStagedRecords();
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(records_mutex_);
            if (closed_) return false;
            if (queue_.empty()) return true;
        }
        if (!FlushPart(kBatchSize, false)) return false;
    }
}

bool StagingConsumer::FlushPart(size_t part_size, bool drop_failed_records) {
    LoadStagedRecords();
    std::lock_guard<std::mutex> sending(sending_mutex_);

    std::vector<std::string> batch;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t from_staged = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(records_mutex_);
        if (closed_) return false;
        size_t k = std::min(part_size, queue_.size());
        if (k == 0) return true;
        batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + k));
        queue_.erase(queue_.begin(), queue_.begin() + k);
        from_staged = std::min(k, staged_in_queue_);
        staged_in_queue_ -= from_staged;
        if (!cookie_.empty()) headers.emplace_back("Cookie", cookie_);
    }

    std::string text = "[";
    for (size_t i = 0; i < batch.size(); ++i) {
        if (i) text.push_back(',');
        text.append(batch[i]);
    }
    text.push_back(']');
    if (log_) std::cout << "flush record : " << text << std::endl;

    bool ok = sender_->Send(text, headers);
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    if (!ok && !drop_failed_records) {
        // Records queued meanwhile keep their place; the newest of the batch
        // go back in front as far as the limit leaves room.
        size_t back = std::min(batch.size(), FreeSlotsLocked());
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.end() - back),
                      std::make_move_iterator(batch.end()));
        staged_in_queue_ += std::min(from_staged, back);
    } else if (from_staged > 0 && !staging_file_path_.empty() && !closed_) {
        // Staged records left the file only once the collector (or the
        // caller, by dropping them) is done with them.
        const size_t keep = std::min(staged_in_queue_, queue_.size());
        ReplaceFile(staging_file_path_, queue_.begin(), queue_.begin() + keep);
    }
    return ok;
}

void StagingConsumer::SaveStagedRecords() {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    if (closed_ || !file_staging_ || staging_file_path_.empty()) return;
    std::ofstream file(FilePath(staging_file_path_), std::ios::out | std::ios::app);
    for (const auto &record : queue_) file << record << '\n';
    file.close();
    if (!file) {
        // Keep the records queued rather than lose them with a failed write.
        std::cerr << "Analytics SDK could not write the staging file: " << staging_file_path_ << std::endl;
        return;
    }
    queue_.clear();
}

void StagingConsumer::ClearRecords() {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    if (closed_) return;
    queue_.clear();
    staged_in_queue_ = 0;
    TruncateFile(staging_file_path_);
}

void StagingConsumer::EnableLog(bool enable) { log_ = enable; }

void StagingConsumer::EnableFileStaging(bool enable) {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    file_staging_ = enable;
}

void StagingConsumer::SetCookie(const std::string &cookie, bool encode) {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    cookie_ = encode ? UrlEncode(cookie) : cookie;
}

std::string StagingConsumer::GetCookie(bool decode) const {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    return decode ? UrlDecode(cookie_) : cookie_;
}

bool StagingConsumer::Close() {
    std::lock_guard<std::mutex> sending(sending_mutex_);
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    if (closed_) return true;
    // The file is replaced below, so loading need not empty it first: a
    // failure before the rename leaves it as it was.
    LoadLocked(false);
    closed_ = true;
    sender_.reset();
    if (staging_file_path_.empty()) return queue_.empty();

    if (!ReplaceFile(staging_file_path_, queue_.begin(), queue_.end())) return false;
    queue_.clear();
    staged_in_queue_ = 0;
    return true;
}

std::vector<std::string> StagingConsumer::QueuedRecords() const {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    return {queue_.begin(), queue_.end()};
}

size_t StagingConsumer::QueueSize() const {
    std::lock_guard<std::recursive_mutex> lock(records_mutex_);
    return queue_.size();
}

}  // namespace numbra::analytics::client
