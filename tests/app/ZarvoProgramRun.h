// The built zarvo beside the test program, run to its end as a user's shell would start it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct ZarvoProgramRun {
    int status = -1;  // -1: it did not end (the test has failed then)
    QByteArray out, err;
};

// Runs zarvo with this environment and these arguments; fails the test when it does not end
// within a minute or ends by a signal.
inline ZarvoProgramRun run_zarvo_program(const QProcessEnvironment& env, const QStringList& arguments) {
    QProcess zarvo;
    zarvo.setProcessEnvironment(env);
    zarvo.start(QCoreApplication::applicationDirPath() + "/zarvo", arguments);
    ZarvoProgramRun run;
    if (!zarvo.waitForStarted(10000) || !zarvo.waitForFinished(60000)) {
        zarvo.kill();
        zarvo.waitForFinished(10000);
        ADD_FAILURE() << "zarvo " << arguments.join(' ').toStdString() << " did not end";
        return run;
    }
    EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
    run.status = zarvo.exitCode();
    run.out = zarvo.readAllStandardOutput();
    run.err = zarvo.readAllStandardError();
    return run;
}
