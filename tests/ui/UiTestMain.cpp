#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need a QApplication. They draw offscreen unless told otherwise, also when CTest runs the
// binary only to list its tests.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
