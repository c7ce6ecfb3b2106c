#pragma once
// Button that shows a colour and lets the user pick another one in the colour dialog.

#include <QColor>
#include <QToolButton>

class ColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit ColorButton(QWidget *parent = nullptr);
    QColor color() const { return FColor; }
    void setColor(const QColor &color);

signals:
    void colorChanged(const QColor &color);

private:
    void pick();
    void refreshIcon();
    QColor FColor = Qt::yellow;
};
