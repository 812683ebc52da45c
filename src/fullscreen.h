// SPDX-License-Identifier: MIT
// The countdown at full screen: a frameless window titled "Kavrel", on top
// of all others and covering the primary screen, in the countdown's colour,
// with the countdown in its middle as large as the screen lets it be.
//
// Display only: it shows the countdown field it is given as that field
// stands at every moment, and edits nothing. The countdown window decides
// when it shows, where, and what its menu does; this window only asks to be
// left (Esc, a double-click, closing it) and for the menu.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QTimeEdit;

class FullScreenView : public QWidget
{
    Q_OBJECT

public:
    explicit FullScreenView(QTimeEdit *countdown, QWidget *parent = nullptr);

    // The countdown's text as shown, the font it is drawn in, and its
    // colours: the countdown field's background, and black or white on it.
    QString text() const;
    QFont digitFont();
    QColor backgroundColour() const;
    QColor textColour() const;

signals:
    void leaveRequested();
    void menuRequested(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    const QTimeEdit *m_countdown;
    // The font for the text's shape (its digits as zeros) at the window's
    // size, made again only when either changes.
    QFont m_font;
    QString m_fontShape;
    QSize m_fontSize;
};
