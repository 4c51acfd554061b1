#include <gtest/gtest.h>

#include "db/connection.h"

namespace {

// What callers decide from a failure's number: retry or answer "try later", a key already taken,
// or a fault that another attempt would not mend.
TEST(ErrorKindTest, DatabaseErrorNumbersMapToKinds) {
  struct Case {
    unsigned code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {2002, ErrorKind::Unavailable},  // can't connect through the socket
      {2003, ErrorKind::Unavailable},  // can't connect to the host
      {2006, ErrorKind::Unavailable},  // server has gone away
      {2013, ErrorKind::Unavailable},  // lost connection during a query
      {1047, ErrorKind::Unavailable},  // Galera node not ready
      {1040, ErrorKind::Unavailable},  // too many connections
      {1205, ErrorKind::Unavailable},  // lock wait timeout
      {1213, ErrorKind::Unavailable},  // deadlock
      {1969, ErrorKind::Unavailable},  // statement time limit
      {1927, ErrorKind::Unavailable},  // connection killed
      {1062, ErrorKind::Conflict},     // duplicate entry
      {1146, ErrorKind::Internal},     // no such table
      {1054, ErrorKind::Internal},     // unknown column
      {1406, ErrorKind::Internal},     // data too long
      {1452, ErrorKind::Internal},     // foreign key refused
      {0, ErrorKind::Internal},
  };
  for (const Case& c : cases) EXPECT_EQ(db::KindOfDatabaseError(c.code), c.kind) << c.code;
}

TEST(ErrorKindTest, WrapKeepsKindAndNumber) {
  const Error cause(ErrorKind::Conflict, "Error 1062 (23000): Duplicate entry", 1062);
  const Error wrapped = cause.Wrap("failed to like tool: ");
  EXPECT_EQ(wrapped.Text(), "failed to like tool: Error 1062 (23000): Duplicate entry");
  EXPECT_EQ(wrapped.Kind(), ErrorKind::Conflict);
  EXPECT_EQ(wrapped.DbCode(), 1062u);
  EXPECT_EQ(Error("plain").Kind(), ErrorKind::Internal);
  EXPECT_EQ(Error("plain").DbCode(), 0u);
}

}  // namespace
