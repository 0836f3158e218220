// The file name a download takes from its URL keeps one plain name component,
// whatever separators the URL's encoded name holds.
#include <gtest/gtest.h>

#include <QUrl>

#include "net/downloader.h"

namespace {

using numbra::net::saveNameFromUrl;

// Encoded backslashes, slashes and colons are decoded and cut, so only the text after the last one
// survives; query and fragment are ignored, control characters such as the encoded newline and tab
// vanish, and a name that ends on a separator, is "..", or is missing becomes empty.
TEST(SaveNameFromUrl, KeepsOnePlainNameComponent) {
    struct Case {
        const char *url;
        const char *name;
    };
    const Case cases[] = {
        {"http://127.0.0.1/files/pack.rcc", "pack.rcc"},
        {"http://127.0.0.1/files/pack.rcc?v=2#top", "pack.rcc"},
        {"http://127.0.0.1/files/na%20me.zip", "na me.zip"},
        {"http://127.0.0.1/a/..%5C..%5C..%5CAppData%5CRoaming%5CMicrosoft%5CWindows%5CStart%20Menu%5CPrograms%5C"
         "Startup%5Cevil.exe",
         "evil.exe"},
        {"http://127.0.0.1/a/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://127.0.0.1/a/C%3Aevil.exe", "evil.exe"},
        {"http://127.0.0.1/a/file.txt%3AZone.Identifier", "Zone.Identifier"},
        {"http://127.0.0.1/a/bad%0Aname%09.txt", "badname.txt"},
        {"http://127.0.0.1/a/..%5C", ""},
        {"http://127.0.0.1/a/%2E%2E", ""},
        {"http://127.0.0.1/", ""},
    };
    for (const Case &c : cases) {
        const QString name = saveNameFromUrl(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(name.toStdString(), c.name) << c.url;
        // Checked for every case, including those that expect an empty name.
        for (const char *separator : {"/", "\\", ":"}) {
            EXPECT_FALSE(name.contains(QLatin1String(separator))) << c.url << " kept " << separator;
        }
    }
}

}  // namespace
