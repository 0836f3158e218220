#include "net/downloader.h"

Downloader::Downloader(QObject *parent) : QObject(parent) {}

void Downloader::startNextDownload() {}
void Downloader::downloadProgress(qlonglong, qlonglong) {}
void Downloader::downloadFinished() {}
void Downloader::downloadReadyRead() {}
