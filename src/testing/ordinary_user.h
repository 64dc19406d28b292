#pragma once
// Permission cases as an ordinary user. Root may read and write where the mode bits say no, so
// when the tests run as root such a case runs as the user nobody (group nogroup, no
// supplementary groups); run by an ordinary user it runs as that user.
//
// A test that needs it starts with
//
//   AS_ORDINARY_USER_OR_RETURN();
//   ... from here on the test runs as an ordinary user ...
//
// As root the test then runs a second time in a child process of its own as nobody; the first
// run only waits for that child and fails when the child's run failed (its output shows above).
// Where no other user can be taken on here, the test is skipped with the reason.
//
// A program that a test starts as the ordinary user goes through StartAsOrdinaryUser.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <vector>

struct OrdinaryUser {
  uid_t uid;
  gid_t gid;
};

// Whether the tests run as root, so that a permission case needs another user.
bool RunsAsRoot();

// The user the permission cases run as: nobody and nogroup (65534 where the names are missing)
// when the tests run as root, the user running them otherwise.
OrdinaryUser TheOrdinaryUser();

// Runs the current test again in a child process as nobody and waits for it; records a failure
// when the child's run failed, a skip when the user cannot be taken on here. Only for root.
void RunCurrentTestAsOrdinaryUser();

// Starts program with args in process as the ordinary user: as root the child takes on nobody
// (with the supplementary groups given, none otherwise) before it runs the program; one that
// cannot ends at once with exit code 126 and the reason on its standard error. Without root the
// program simply starts. Waiting for the start is the caller's, as with QProcess::start.
void StartAsOrdinaryUser(QProcess &process, const QString &program, const QStringList &args,
                         const std::vector<gid_t> &groups = {});

#define AS_ORDINARY_USER_OR_RETURN() \
  if (RunsAsRoot()) {                \
    RunCurrentTestAsOrdinaryUser();  \
    return;                          \
  }
