#include "net/ldhttpclient.h"

namespace {
int s_nextId = 0;
}

LDHttpClient::LDHttpClient(LDUtil *util) : m_util(util), m_id(s_nextId++) {}

void LDHttpClient::requestFinished() {}
