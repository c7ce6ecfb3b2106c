#pragma once
// Two-thumb range slider: the left thumb marks a selection start, the right thumb its end.
// Positions run from 0 to Max with 0 <= left <= right <= Max. A requested left position above
// the right thumb (or right below left) is refused; other values outside 0..Max are clamped.
// Every actual change of a thumb, by mouse, keyboard or program, emits changed().

#include <QWidget>

class RangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit RangeSlider(QWidget *parent = nullptr);

    int Max() const { return FMax; }
    void setMax(int max);
    int PageSize() const { return FPageSize; }
    void setPageSize(int pageSize) { FPageSize = pageSize < 1 ? 1 : pageSize; }
    int LeftPosition() const { return FLeft; }
    int RightPosition() const { return FRight; }
    // True when the thumb now stands at the (clamped) request.
    bool setLeftPosition(int pos);
    bool setRightPosition(int pos);

    // "Pos %d ... %d": filled with the left and right positions when painted.
    QString trackLabel() const { return FTrackLabel; }
    void setTrackLabel(const QString &format)
    {
        FTrackLabel = format;
        update();
    }

    // Pixels between the widget's left edge and position 0 (also right of position Max).
    static constexpr int Margin = 8;
    int trackWidth() const { return width() - 2 * Margin; }
    int positionAt(int x) const;
    // A thumb is being dragged with the mouse.
    bool isDragging() const { return FDragging != None; }
    int xOf(int position) const;

    QSize sizeHint() const override { return {400, 36}; }

signals:
    void changed();
    // Raised before the slider handles the press itself.
    void mousePressed(Qt::MouseButton button, Qt::MouseButtons buttons, int x, int y);
    void mouseMoved(Qt::MouseButtons buttons, int x, int y);
    void mouseReleased(Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    enum Thumb { None, LeftThumb, RightThumb };
    Thumb thumbAt(int x) const;

    int FMax = 100;
    int FPageSize = 1;
    int FLeft = 0;
    int FRight = 100;
    Thumb FDragging = None;
    Thumb FKeyThumb = LeftThumb;
    QString FTrackLabel;
};
