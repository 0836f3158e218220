import QtQml 2.15

// Fans the host's root callbacks out to the pages of the console.
QtObject {
    signal ldError(string text)
    signal networkInfo(string kind, string text)
    signal response(int id, string body, int status)
}
