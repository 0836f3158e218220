// The integration tests run with the client library started once for the process.
#include <gtest/gtest.h>

#include "oss/client/clientlibrary.h"

namespace {

class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { numbra::oss::client::InitClientLibrary(); }
    void TearDown() override { numbra::oss::client::ShutdownClientLibrary(); }
};

const auto *const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
