// The separators the window decodes numbers with are drawn by its boxes' font. Under Wine the
// window's value box of the odometer stayed empty: the narrow space between thousands was in no
// font GDI could use, and nothing of the text was drawn.
#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "qt/window/numbertext.h"

namespace {

// Pixels of the box drawn in other than its background colour: the text's.
int ink(const QString &text)
{
    QLineEdit box(text);
    box.setFixedWidth(200);
    box.setCursorPosition(0);
    const QImage image = box.grab().toImage();
    const QRgb background = image.pixel(image.width() - 3, image.height() / 2);
    int count = 0;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            count += image.pixel(x, y) != background;
    return count;
}

} // namespace

TEST(WindowNumbers, ADecodedValueWithThousandsIsDrawnInTheValueBox)
{
    const quorvel::catalog::NumberFormat format = quorvel::windowNumberFormat(QApplication::font());
    // PID A6, the odometer: 1234568 tenths of a kilometre.
    const std::string shown = quorvel::catalog::decodePidValue("A6", "0012D688", format);
    ASSERT_EQ(shown, "123" + format.group + "456.8 km");
    const int withSeparator = ink(QString::fromStdString(shown));
    const int digitsOnly = ink(QStringLiteral("123456.8 km"));
    ASSERT_GT(digitsOnly, 0);
    EXPECT_GE(withSeparator, digitsOnly * 8 / 10) << shown;
}
