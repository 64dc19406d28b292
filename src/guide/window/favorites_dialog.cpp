/*
 * Fills a table with the stored favourites, lets the user edit or delete rows in it, and writes
 * the whole table back on request. The table is the working copy: loading goes through AddRow and
 * Save reads it back through Rows, so an edit or a deletion changes nothing stored until a save
 * succeeds. Save checks the rows in order and stops at the first problem, leaving the window open.
 * On success it emits saved; the page button then also emits pageRequested before the window
 * closes.
 */
#include "favorites_dialog.h"

#include "design_font.h"
#include "message_box.h"
#include "on_screen.h"
#include "unminimised.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// The values are the table's column indexes, so their order must match the header labels set in
// the constructor.
enum Column { QueryColumn, RemindColumn, MinutesColumn };

QPushButton *DialogButton(QWidget *parent, const QString &name, const QString &caption) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

FavoritesDialog::FavoritesDialog(QWidget *parent) : QWidget(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("FavoritesDialog"));
  setWindowTitle(QStringLiteral("お気に入り"));
  setWindowModality(Qt::WindowModal);
  UseDesignFont(this);

  table_ = new QTableWidget(0, 3, this);
  table_->setObjectName(QStringLiteral("FavoriteList"));
  table_->setHorizontalHeaderLabels({QStringLiteral("検索の言葉"), QStringLiteral("通知"), QStringLiteral("何分前")});
  table_->horizontalHeader()->setSectionResizeMode(QueryColumn, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(RemindColumn, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(MinutesColumn, QHeaderView::ResizeToContents);
  table_->verticalHeader()->setVisible(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setToolTip(QStringLiteral("言葉は検索バーと同じ書き方です（-除く言葉、\"語句\"、局: 時: 曜: 媒体: 日:）"));
  for (const Favorite &f : LoadFavorites()) AddRow(f);

  QPushButton *remove = DialogButton(this, QStringLiteral("FavoriteDelete"), QStringLiteral("削除"));
  QPushButton *page = DialogButton(this, QStringLiteral("FavoritePage"), QStringLiteral("番組一覧"));
  QPushButton *save = DialogButton(this, QStringLiteral("FavoriteSave"), QStringLiteral("保存"));
  QPushButton *close = DialogButton(this, QStringLiteral("FavoriteClose"), QStringLiteral("閉じる"));
  page->setToolTip(QStringLiteral("保存して、お気に入りのこれからの番組を表示します"));

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(remove);
  buttons->addStretch(1);
  buttons->addWidget(page);
  buttons->addWidget(save);
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);
  resize(560, 320);

  connect(remove, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(save, &QPushButton::clicked, this, [this] {
    if (Save()) QWidget::close();
  });
  connect(page, &QPushButton::clicked, this, [this] {
    // A refused save leaves the window open and asks for no page. Save emits saved itself, so
    // listeners have the new favourites before pageRequested reaches them.
    if (!Save()) return;
    emit pageRequested();
    QWidget::close();
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  KeepUnminimised(this);
  KeepOnScreenWhenShown(this);
}

void FavoritesDialog::AddRow(const Favorite &favorite) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  table_->setItem(row, QueryColumn, new QTableWidgetItem(favorite.query));
  auto *remind = new QTableWidgetItem;
  // Without Qt::ItemIsEditable the cell takes a tick but no typed text.
  remind->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  remind->setCheckState(favorite.remind ? Qt::Checked : Qt::Unchecked);
  table_->setItem(row, RemindColumn, remind);
  auto *minutes = new QSpinBox(table_);
  // The range is set before the value, because a spin box clamps setValue to the range it has at
  // that moment: the default one ends at 99. With this range a stored 0 becomes 1.
  minutes->setRange(1, kMaxRemindMinutes);
  minutes->setSuffix(QStringLiteral(" 分前"));
  minutes->setValue(favorite.minutes);
  table_->setCellWidget(row, MinutesColumn, minutes);
}

// Rows come from AddRow alone, so both items exist and are read unchecked. The trimming makes "
// news" and "news" the same query for the duplicate test in Save.
std::vector<Favorite> FavoritesDialog::Rows() const {
  std::vector<Favorite> rows;
  for (int r = 0; r < table_->rowCount(); ++r) {
    const auto *minutes = qobject_cast<const QSpinBox *>(table_->cellWidget(r, MinutesColumn));
    rows.push_back({table_->item(r, QueryColumn)->text().trimmed(),
                    table_->item(r, RemindColumn)->checkState() == Qt::Checked, minutes ? minutes->value() : 5});
  }
  return rows;
}

void FavoritesDialog::DeleteSelected() {
  // The selection lists cells, so one selected row gives several indexes; the set keeps each row
  // number once, in ascending order.
  std::set<int> rows;
  for (const QModelIndex &index : table_->selectionModel()->selectedIndexes()) rows.insert(index.row());
  // Removing from the bottom up keeps the remaining numbers valid. With rows 1 and 3 selected,
  // removing 1 first would move row 3 to 2, and the second removal would hit the wrong row.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) table_->removeRow(*it);
}

bool FavoritesDialog::Save() {
  const std::vector<Favorite> rows = Rows();
  const QStringList stations = StoreStations();
  for (size_t r = 0; r < rows.size(); ++r) {
    QString problem = FavoriteQueryProblem(rows[r].query, stations);
    // The search covers just the rows above r and ends at row r itself when there is no duplicate.
    // If indexes 0 and 2 hold the same query, the message names row 3 and refers to row 1, both
    // counted from 1 as in the table's row header.
    const auto same = std::find_if(rows.begin(), rows.begin() + qsizetype(r),
                                   [&](const Favorite &f) { return f.query == rows[r].query; });
    if (problem.isEmpty() && same != rows.begin() + qsizetype(r))
      problem = QStringLiteral("%1 行目と同じ言葉です").arg(same - rows.begin() + 1);
    if (problem.isEmpty()) continue;
    table_->setCurrentCell(int(r), QueryColumn);
    ShowMessage(this, QStringLiteral("%1 行目: %2").arg(r + 1).arg(problem), MsgButtons::Ok);
    return false;
  }
  QString message;
  if (!SaveFavorites(rows, &message)) {
    ShowMessage(this, message, MsgButtons::Ok, MsgIcon::Critical);
    return false;
  }
  emit saved();
  return true;
}
