#include "status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvel {
namespace {

// A stopped failure stays one through copies and moves, and a failure
// with a message of its own is never taken for one, whatever its text.
TEST(StatusTest, StoppedIsAKindOfItsOwn) {
  const Status stopped = Status::stopped();
  EXPECT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.isStopped());

  Status copied(stopped);
  EXPECT_TRUE(copied.isStopped());
  Status assigned = Status::failure("other");
  assigned = stopped;
  EXPECT_TRUE(assigned.isStopped());
  Status moved(std::move(copied));
  EXPECT_TRUE(moved.isStopped());

  for (const Status& other : {Status(), Status::failure(stopped.message()), Status::failure("")}) {
    EXPECT_FALSE(other.isStopped()) << other.message();
  }
  // A copied failure has a message of its own.
  const Status failed = Status::failure("no status");
  Status failedCopy(failed);
  failedCopy = failed;
  EXPECT_FALSE(failedCopy.ok());
  EXPECT_FALSE(failedCopy.isStopped());
  EXPECT_EQ("no status", failedCopy.message());
  EXPECT_NE(&failed.message(), &failedCopy.message());
}

}  // namespace
}  // namespace quorvel
