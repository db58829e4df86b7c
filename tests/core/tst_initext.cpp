#include "core/IniText.h"

#include <QtTest>

using namespace qakb;

class TestIniText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setValue_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after");

        QTest::newRow("new file") << "" << "Tree" << "Size" << "[Tree]\r\nSize=9\r\n";
        QTest::newRow("replaced where it stands, case of the key mended")
            << "[Tree]\r\nFont=X\r\n size = 8\r\nColor=clRed\r\n" << "tree" << "Size"
            << "[Tree]\r\nFont=X\r\nSize=9\r\nColor=clRed\r\n";
        QTest::newRow("missing key after the section's last line, before blanks")
            << "[Tree]\nFont=X\n\n[List]\nSize=1\n" << "Tree" << "Size" << "[Tree]\nFont=X\nSize=9\n\n[List]\nSize=1\n";
        QTest::newRow("missing section at the end after a blank line")
            << "; c\r\n[List]\r\nSize=1" << "Tree" << "Size" << "; c\r\n[List]\r\nSize=1\r\n\r\n[Tree]\r\nSize=9\r\n";
        QTest::newRow("same key of another section untouched")
            << "[List]\nSize=1\n[Tree]\n" << "Tree" << "Size" << "[List]\nSize=1\n[Tree]\nSize=9\n";
        QTest::newRow("comments and broken lines stay")
            << "[Tree]\n;Size=1\n#Size=2\nbroken line\n=x\nSize=3\n" << "Tree" << "Size"
            << "[Tree]\n;Size=1\n#Size=2\nbroken line\n=x\nSize=9\n";
        QTest::newRow("byte-order mark before the first section")
            << "\uFEFF[Tree]\r\nSize=1\r\n" << "Tree" << "Size" << "\uFEFF[Tree]\r\nSize=9\r\n";
        QTest::newRow("empty section") << "[Tree]\r\n[X]\r\n" << "Tree" << "Size" << "[Tree]\r\nSize=9\r\n[X]\r\n";
    }
    void setValue()
    {
        QFETCH(QString, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, after);
        QCOMPARE(setIniValue(before, section, key, QStringLiteral("9")), after);
    }
};

QTEST_APPLESS_MAIN(TestIniText)
#include "tst_initext.moc"
