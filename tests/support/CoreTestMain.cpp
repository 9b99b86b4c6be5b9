#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests of the core run with a QCoreApplication, so that queued calls and timers work as in the programs.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
