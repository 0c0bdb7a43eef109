#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace qora {

/**
 * The indeterminate progress indicator of the Mac: twelve spokes whose brightness turns around the
 * centre. It animates only while it is on screen. Main thread only.
 */
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    enum class Size {
        small, // beside a label or inside a button
        regular,
        large, // the large control size of a progress screen
    };

    explicit ProgressSpinner(Size size = Size::regular, QWidget *parent = nullptr);

    Size spinnerSize() const { return m_size; }
    static int diameter(Size size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Size m_size;
    int m_step = 0;
    QBasicTimer m_timer;
};

} // namespace qora
