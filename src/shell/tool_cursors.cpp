/*
 * Makes the mouse cursors and toolbar icons, drawing them with QPainter on 32-pixel transparent
 * pixmaps. toolCursor gives Qt's standard shapes for a few slots and draws the rest once through
 * drawCursor, keeping each in a static cache. For Point2 it first tries a cursor image in the
 * program folder. toolIcon reuses drawCursor's pictures, swapping in other slots for tools that
 * share a cursor, and repaints some tools' icons entirely. The small path helpers feed outlined,
 * which draws black over a wider white pen.
 */
#include "shell/tool_cursors.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <map>

#include "platform/app_profile.h"

namespace vl {
namespace {

constexpr int kSize = 32;

// Black strokes with a white rim, readable on any picture.
void outlined(QPainter& p, const QPainterPath& path, qreal width = 1.5) {
  p.setBrush(Qt::NoBrush);
  // The white pen is 2 wider, leaving a 1-pixel rim on each side; e.g. width 1.5 lies over 3.5 of
  // white.
  p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}

// Four arms run from gap to r off the centre, so a nonzero gap leaves the middle empty; e.g. r =
// 9, gap = 2 draws arms from 2 to 9.
QPainterPath cross(QPointF c, qreal r, qreal gap) {
  QPainterPath path;
  path.moveTo(c.x() - r, c.y());
  path.lineTo(c.x() - gap, c.y());
  path.moveTo(c.x() + gap, c.y());
  path.lineTo(c.x() + r, c.y());
  path.moveTo(c.x(), c.y() - r);
  path.lineTo(c.x(), c.y() - gap);
  path.moveTo(c.x(), c.y() + gap);
  path.lineTo(c.x(), c.y() + r);
  return path;
}

// A 6-pixel bar, crossed by a vertical bar for plus.
QPainterPath sign(QPointF at, bool plus) {
  QPainterPath path;
  path.moveTo(at.x() - 3, at.y());
  path.lineTo(at.x() + 3, at.y());
  if (plus) {
    path.moveTo(at.x(), at.y() - 3);
    path.lineTo(at.x(), at.y() + 3);
  }
  return path;
}

// A gapless cross with a head at each tip, 3 pixels back. E.g. i = 0: dx = r, sx = -3, so the head
// runs from (tip.x-3, tip.y-3) to the tip to (tip.x-3, tip.y+3).
QPainterPath arrows(QPointF c, qreal r) {
  QPainterPath path = cross(c, r, 0);
  for (int i = 0; i < 4; ++i) {
    const qreal dx = i == 0 ? r : i == 1 ? -r : 0, dy = i == 2 ? r : i == 3 ? -r : 0;
    const QPointF tip(c.x() + dx, c.y() + dy);
    const qreal sx = dx ? -dx / r * 3 : 3, sy = dy ? -dy / r * 3 : 3;
    path.moveTo(tip.x() + (dx ? sx : -3), tip.y() + (dy ? sy : -3));
    path.lineTo(tip);
    path.lineTo(tip.x() + (dx ? sx : 3), tip.y() + (dy ? sy : 3));
  }
  return path;
}

// The picture of a cursor slot and its hot spot.
QPixmap drawCursor(ToolCursor c, QPoint& hot) {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // 15.5 centres the drawing on the pixel grid; slots that set no hot spot keep (15, 15).
  const QPointF mid(15.5, 15.5);
  hot = QPoint(15, 15);
  switch (c) {
    case ToolCursor::Plus:
    case ToolCursor::Minus: {
      // A magnifier with its sign; the hot spot is the lens's middle.
      QPainterPath lens;
      lens.addEllipse(QPointF(12.5, 12.5), 7, 7);
      lens.moveTo(17.5, 17.5);
      lens.lineTo(26, 26);
      outlined(p, lens, 2);
      outlined(p, sign(QPointF(12.5, 12.5), c == ToolCursor::Plus));
      // The hot spot is the lens's centre (12.5, 12.5), truncated to a pixel.
      hot = QPoint(12, 12);
      break;
    }
    case ToolCursor::Spoit:
    case ToolCursor::Spuit:
    case ToolCursor::SpuitPlus:
    case ToolCursor::SpuitMinus: {
      QPainterPath dropper;
      dropper.moveTo(2, 29);
      dropper.lineTo(17, 14);
      dropper.moveTo(14, 11);
      dropper.lineTo(20, 17);
      dropper.addEllipse(QPointF(22.5, 8.5), 4, 4);
      outlined(p, dropper, 2);
      if (c == ToolCursor::SpuitPlus || c == ToolCursor::SpuitMinus)
        outlined(p, sign(QPointF(9, 22), c == ToolCursor::SpuitPlus));
      // The hot spot is the dropper's tip, where the path starts.
      hot = QPoint(2, 29);
      break;
    }
    case ToolCursor::Point2: {
      QPainterPath ring;
      ring.addEllipse(mid, 3, 3);
      outlined(p, ring, 1);
      break;
    }
    case ToolCursor::Dust: {
      // An eraser block.
      QPainterPath block;
      block.addRoundedRect(QRectF(6, 10, 20, 12), 2, 2);
      block.moveTo(13, 10);
      block.lineTo(13, 22);
      outlined(p, block);
      outlined(p, cross(mid, 3, 0), 1);
      break;
    }
    case ToolCursor::Bucket:
    case ToolCursor::Filling: {
      QPainterPath bucket;
      bucket.moveTo(8, 12);
      bucket.lineTo(18, 4);
      bucket.lineTo(27, 15);
      bucket.lineTo(17, 23);
      bucket.closeSubpath();
      bucket.moveTo(8, 12);
      bucket.lineTo(4, 24);
      outlined(p, bucket);
      // The hot spot sits just below the spout line's end at (4, 24).
      hot = QPoint(4, 25);
      break;
    }
    case ToolCursor::Cutter:
    case ToolCursor::Crop: {
      QPainterPath frame;
      frame.moveTo(8, 2);
      frame.lineTo(8, 24);
      frame.lineTo(30, 24);
      frame.moveTo(2, 8);
      frame.lineTo(24, 8);
      frame.lineTo(24, 30);
      outlined(p, frame);
      // The hot spot is the inner corner where the two frame corners meet.
      hot = QPoint(8, 8);
      break;
    }
    case ToolCursor::Move:
    case ToolCursor::MoveSel:
    case ToolCursor::MoveBoth:
    case ToolCursor::Put: {
      outlined(p, arrows(mid, 12));
      // Every slot but Move adds a dashed box at the lower right; MoveBoth also fills it.
      if (c != ToolCursor::Move) {
        QPainterPath dash;
        dash.addRect(QRectF(19.5, 19.5, 9, 9));
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawPath(dash);
      }
      if (c == ToolCursor::MoveBoth) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRect(QRectF(21.5, 21.5, 5, 5));
      }
      break;
    }
    case ToolCursor::Wand:
    case ToolCursor::WandPlus:
    case ToolCursor::WandMinus: {
      QPainterPath wand;
      wand.moveTo(4, 28);
      wand.lineTo(20, 12);
      outlined(p, wand, 2.5);
      outlined(p, cross(QPointF(23.5, 8.5), 5, 1.5), 1);
      if (c != ToolCursor::Wand) outlined(p, sign(QPointF(8, 8), c == ToolCursor::WandPlus));
      // The hot spot is the sparkle's centre.
      hot = QPoint(23, 8);
      break;
    }
    case ToolCursor::CrossPlus:
    case ToolCursor::CrossMinus:
      outlined(p, cross(mid, 9, 2), 1);
      outlined(p, sign(QPointF(24, 24), c == ToolCursor::CrossPlus));
      break;
    default:
      // Any other slot is a crosshair with a gap in the middle.
      outlined(p, cross(mid, 9, 2), 1);
      break;
  }
  return pm;
}

}  // namespace

QCursor toolCursor(ToolCursor c) {
  // These standard Qt cursors are made fresh and never cached.
  switch (c) {
    case ToolCursor::Arrow:
    case ToolCursor::X: return QCursor(Qt::ArrowCursor);
    case ToolCursor::Hand: return QCursor(Qt::OpenHandCursor);
    case ToolCursor::IBeam: return QCursor(Qt::IBeamCursor);
    default: break;
  }
  // The cache lives for the program's run, so each slot is drawn or loaded once; a cursor file
  // changed later is not read again.
  static std::map<int, QCursor> made;
  if (const auto it = made.find(int(c)); it != made.end()) return it->second;
  QCursor cursor;
  if (c == ToolCursor::Point2) {
    // The user's own brush cursor, when there is one Qt can read.
    const QString own = QString::fromStdString(appProfile().machine.programFolder + "/vlPaint.cur");
    QPixmap pm;
    // A QCursor made from a pixmap alone has its hot spot at the pixmap's centre. A missing or
    // unreadable file leaves the pixmap null, and the drawn cursor follows.
    if (QFile::exists(own) && pm.load(own)) cursor = QCursor(pm);
  }
  if (cursor.pixmap().isNull()) {
    QPoint hot;
    const QPixmap pm = drawCursor(c, hot);
    cursor = QCursor(pm, hot.x(), hot.y());
  }
  made[int(c)] = cursor;
  return cursor;
}

QIcon toolIcon(int tool) {
  const ToolEntry& e = toolEntry(tool);
  // The icon starts from the tool's cursor slot, replaced below for the listed tools.
  ToolCursor c = e.cursor;
  // Tools that share a cursor get pictures of their own.
  switch (tool) {
    case 2: c = ToolCursor::Move; break;
    case 10: c = ToolCursor::CrossPlus; break;
    case 11: c = ToolCursor::Filling; break;
    case 12: c = ToolCursor::Cross; break;
    case 13: c = ToolCursor::Put; break;
    case 14:
    case 15: c = ToolCursor::Spoit; break;
    case 16: c = ToolCursor::MoveSel; break;
    case 17: c = ToolCursor::WandPlus; break;
    case 19: c = ToolCursor::CrossMinus; break;
    default: break;
  }
  QPoint hot;
  QPixmap pm = drawCursor(c, hot);
  // Tools 14 and 15 wipe the drawn picture and show a bold 22-pixel letter instead.
  if (tool == 14 || tool == 15) {
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = p.font();
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, tool == 14 ? QStringLiteral("T") : QStringLiteral("A"));
  } else if (tool == 12) {
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(5, 27), QPointF(27, 5));
  } else if (tool == 10) {
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRectF(5, 8, 16, 12));
    p.drawEllipse(QRectF(13, 14, 14, 12));
  } else if (tool == 0) {
    // A pen's nib over the line it draws.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath nib;
    nib.moveTo(26, 4);
    nib.lineTo(30, 8);
    nib.lineTo(12, 26);
    nib.lineTo(6, 28);
    nib.lineTo(8, 22);
    nib.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(250, 220, 120));
    p.drawPath(nib);
  } else if (tool == 1) {
    // Three quarters of a turn with its arrow head.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawArc(QRectF(6, 6, 20, 20), 90 * 16, 270 * 16);
    QPainterPath head;
    head.moveTo(16, 2);
    head.lineTo(22, 6);
    head.lineTo(16, 10);
    p.drawPath(head);
  } else if (tool == 8) {
    // The arrows over a layer's sheet.
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(120, 160, 220));
    p.drawRect(QRectF(19.5, 19.5, 9, 9));
  } else if (tool == 19) {
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The gradient runs from black at x = 4 to white at x = 28, across the filled box.
    QLinearGradient g(4, 0, 28, 0);
    g.setColorAt(0, Qt::black);
    g.setColorAt(1, Qt::white);
    p.fillRect(QRect(4, 8, 24, 16), g);
    p.setPen(Qt::black);
    // The outline is 23 by 15, so its pen stays on the 24-by-16 fill.
    p.drawRect(QRect(4, 8, 23, 15));
  }
  return QIcon(pm);
}

}  // namespace vl
