// SPDX-License-Identifier: MIT
// The countdown at full screen: a frameless window titled "Kavrel", on top
// of all others and covering the primary screen, in the countdown's colour,
// with the countdown in its middle as large as the screen lets it be.
//
// Under the countdown, the period's end ("11:30 结束") in digits at least a
// tenth of the screen's height; above it, the name of the day's timetable
// where the calendar gives one. During a quiet lesson the end time
// ("9:40 下课") stands in the countdown's place, and no line under it.
//
// Display only: it shows the countdown field it is given as that field
// stands at every moment, and the lines it is given, and edits nothing. The countdown window decides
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
    // quiet: shown in the countdown's place (empty: the countdown); end: the
    // line under it; title: the line above it. Each empty for none.
    void setLines(const QString &quiet, const QString &end, const QString &title);
    QString endLine() const { return m_end; }
    QString title() const { return m_title; }
    // The font of the lines above and under the countdown, and where each
    // is drawn.
    QFont lineFont();
    QRect titleRect();
    QRect endRect();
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
    void updateLineFonts();

    const QTimeEdit *m_countdown;
    // The font for the text's shape (its digits as zeros) at the window's
    // size, made again only when either changes.
    QFont m_font;
    QString m_fontShape;
    QSize m_fontSize;
    QString m_quiet;
    QString m_end;
    QString m_title;
    QFont m_lineFont;
    QFont m_titleFont;
    QString m_lineKey;
    QSize m_lineSize;
};
