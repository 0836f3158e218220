#pragma once
// One HTTP request issued for QML, with a private network manager.
#include <QObject>

class LDUtil;

class LDHttpClient : public QObject {
    Q_OBJECT

public:
    explicit LDHttpClient(LDUtil *util);
    int id() const { return m_id; }

public slots:
    void requestFinished();

private:
    LDUtil *m_util;
    int m_id;
};
