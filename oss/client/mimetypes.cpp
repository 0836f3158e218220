/*
 * Maps object keys to content types through an extension table that is built once from type groups
 * and then only read. MimeTypeForKey tries the text after the key's last dot, then the segment
 * between the last two dots, and otherwise answers application/octet-stream. Lookup passes the
 * extension through ToLower before searching.
 */
#include "oss/client/mimetypes.h"

#include <map>

#include "oss/client/utils.h"

namespace numbra::oss::client {

namespace {

// The answer when neither extension is in the table; it is also the listed type of bin, exe and
// their group.
const char kDefaultType[] = "application/octet-stream";

struct Group {
    const char *type;
    std::initializer_list<const char *> extensions;
};

const std::map<std::string, std::string> &Table() {
    // Built on first use (thread-safe static initialisation) and never changed.
    static const std::map<std::string, std::string> table = [] {
        const Group groups[] = {
            {"text/html", {"html", "htm", "shtml"}},
            {"text/css", {"css"}},
            {"text/xml", {"xml"}},
            {"image/gif", {"gif"}},
            {"image/jpeg", {"jpeg", "jpg"}},
            {"application/x-javascript", {"js"}},
            {"application/atom+xml", {"atom"}},
            {"application/rss+xml", {"rss"}},
            {"text/mathml", {"mml"}},
            {"text/plain", {"txt"}},
            {"text/vnd.sun.j2me.app-descriptor", {"jad"}},
            {"text/vnd.wap.wml", {"wml"}},
            {"text/x-component", {"htc"}},
            {"image/png", {"png"}},
            {"image/tiff", {"tif", "tiff"}},
            {"image/vnd.wap.wbmp", {"wbmp"}},
            {"image/x-icon", {"ico"}},
            {"image/x-jng", {"jng"}},
            {"image/x-ms-bmp", {"bmp"}},
            {"image/svg+xml", {"svg", "svgz"}},
            {"image/webp", {"webp"}},
            {"application/java-archive", {"jar", "war", "ear"}},
            {"application/mac-binhex40", {"hqx"}},
            {"application/msword", {"doc"}},
            {"application/pdf", {"pdf"}},
            {"application/postscript", {"ps", "eps", "ai"}},
            {"application/rtf", {"rtf"}},
            {"application/vnd.ms-excel", {"xls"}},
            {"application/vnd.ms-powerpoint", {"ppt"}},
            {"application/vnd.wap.wmlc", {"wmlc"}},
            {"application/vnd.google-earth.kml+xml", {"kml"}},
            {"application/vnd.google-earth.kmz", {"kmz"}},
            {"application/x-7z-compressed", {"7z"}},
            {"application/x-cocoa", {"cco"}},
            {"application/x-java-archive-diff", {"jardiff"}},
            {"application/x-java-jnlp-file", {"jnlp"}},
            {"application/x-makeself", {"run"}},
            {"application/x-perl", {"pl", "pm"}},
            {"application/x-pilot", {"prc", "pdb"}},
            {"application/x-rar-compressed", {"rar"}},
            {"application/x-redhat-package-manager", {"rpm"}},
            {"application/x-sea", {"sea"}},
            {"application/x-shockwave-flash", {"swf"}},
            {"application/x-stuffit", {"sit"}},
            {"application/x-tcl", {"tcl", "tk"}},
            {"application/x-x509-ca-cert", {"der", "pem", "crt"}},
            {"application/x-xpinstall", {"xpi"}},
            {"application/xhtml+xml", {"xhtml"}},
            {"application/zip", {"zip"}},
            {"application/x-nokia-widget", {"wgz"}},
            {"application/octet-stream", {"bin", "exe", "dll", "deb", "dmg", "eot", "iso", "img", "msi", "msp", "msm"}},
            {"audio/midi", {"mid", "midi", "kar"}},
            {"audio/mpeg", {"mp3"}},
            {"audio/ogg", {"ogg"}},
            {"audio/x-m4a", {"m4a"}},
            {"audio/x-realaudio", {"ra"}},
            {"video/3gpp", {"3gpp", "3gp"}},
            {"video/mp4", {"mp4"}},
            {"video/mpeg", {"mpeg", "mpg"}},
            {"video/quicktime", {"mov"}},
            {"video/webm", {"webm"}},
            {"video/x-flv", {"flv"}},
            {"video/x-m4v", {"m4v"}},
            {"video/x-mng", {"mng"}},
            {"video/x-ms-asf", {"asx", "asf"}},
            {"video/x-ms-wmv", {"wmv"}},
            {"video/x-msvideo", {"avi"}},
            {"video/MP2T", {"ts"}},
            {"application/x-mpegURL", {"m3u8"}},
            {"application/vnd.android.package-archive", {"apk"}},
        };
        // Flattens the groups into extension-to-type rows; emplace keeps the first row, so an
        // extension listed in two groups would take the earlier group's type.
        std::map<std::string, std::string> rows;
        for (const auto &group : groups) {
            for (const char *extension : group.extensions) rows.emplace(extension, group.type);
        }
        return rows;
    }();
    return table;
}

bool Lookup(const std::string &extension, std::string &type) {
    // All table keys are written in lower case, which is why the extension goes through ToLower
    // first.
    auto it = Table().find(ToLower(extension));
    if (it == Table().end()) return false;
    type = it->second;
    return true;
}

}  // namespace

// Example: "page.html.tmp" has its last dot at 9; "tmp" is unknown, so the second pass tries
// "html" and answers text/html.
std::string MimeTypeForKey(const std::string &key) {
    auto last = key.rfind('.');
    // A key with no dot, such as "README", gets the default type.
    if (last == std::string::npos) return kDefaultType;
    std::string type;
    if (Lookup(key.substr(last + 1), type)) return type;
    // With the only dot at 0, last - 1 would wrap to npos and rfind would find that same dot
    // again.
    if (last == 0) return kDefaultType;
    auto previous = key.rfind('.', last - 1);
    // Exactly one dot with an unknown extension, as in "notes.tmp", leaves nothing else to try.
    if (previous == std::string::npos) return kDefaultType;
    // The segment lies strictly between the two dots; a key ending in '.' or with adjacent dots
    // gives empty text, which is never a table key.
    if (Lookup(key.substr(previous + 1, last - previous - 1), type)) return type;
    return kDefaultType;
}

// Counts distinct extensions, not groups, since each row is one extension.
size_t MimeTypeTableSize() { return Table().size(); }

}  // namespace numbra::oss::client
