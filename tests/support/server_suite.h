#pragma once

#include <gtest/gtest.h>

#include "support/test_db.h"
#include "support/test_server.h"

namespace testing_support {

// A suite whose tests share one test database and one running server. The suite names its
// database in kDatabase; the base is a template over the suite so that each suite has its own.
template <typename Suite>
class ServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create(Suite::kDatabase).release();
    if (db_ == nullptr) return;
    srv_ = TestServer::Start({.dsn = db_->Dsn()}).release();
  }
  static void TearDownTestSuite() {
    delete srv_;
    delete db_;
    srv_ = nullptr;
    db_ = nullptr;
  }

  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* srv_ = nullptr;
};

}  // namespace testing_support
