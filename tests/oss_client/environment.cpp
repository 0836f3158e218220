// The integration tests run with the client library started once for the process.
#include <gtest/gtest.h>

#include "oss/client/clientlibrary.h"

namespace {

class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { oss::InitClientLibrary(); }
    void TearDown() override { oss::ShutdownClientLibrary(); }
};

const auto *const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
