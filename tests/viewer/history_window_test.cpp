// SPDX-License-Identifier: MIT
// The history of nights under the offscreen platform: the trend's geometry (a point a night, a
// break where a night is missing), and the window's list, chart, import and removal over a
// store of crafted nights.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dovra/chart_view.h"
#include "dovra/history_window.h"
#include "dovra/person_dialog.h"
#include "dovra/qt_history_setting.h"
#include "dovra/store_location.h"
#include "dovra/store_place_dialog.h"
#include "dovra/store_report.h"
#include "dovra/trend_view.h"
#include "postgres_test_server.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#include "viewer_fixture.h"

namespace dovra::view {

using dovra::test::IsOk;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::NightsCsv;

// The id is the day, so a test can work out from a point's id where it must lie. ODI 4 is half of
// ODI 3, and both are empty together; the other figures are the same for all nights, so only the
// ODI varies.
TrendNight Night(int day, std::optional<double> odi3) {
  TrendNight n;
  n.id = day;
  // Going through sys_days lets a number of days be added: day 5 becomes 6 March.
  n.night = year_month_day{sys_days{2025y / 3 / 1} + days{day}};
  n.odi3 = odi3;
  n.odi4 = odi3 ? std::optional<double>(*odi3 / 2) : std::nullopt;
  n.t90Percent = 1.5;
  n.spo2Mean = 95;
  n.spo2Min = 86;
  return n;
}

// Returns a reference into `layout`, which must outlive its use. A kind that is not there throws,
// which fails the test at once instead of returning something empty.
const TrendSeries& SeriesOf(const TrendLayout& layout, TrendSeriesKind kind) {
  for (const TrendSeries& s : layout.series) {
    if (s.kind == kind) return s;
  }
  throw std::logic_error("no such series");
}

TEST(TrendLayout, APointANightAndABreakWhereOneIsMissing) {
  // Days 0, 1, 2, then none on 3 and 4, then 5 and 6; day 6 has no ODI; one night without a date.
  std::vector<TrendNight> nights = {Night(0, 4), Night(1, 8), Night(2, 2), Night(5, 3),
                                    Night(6, std::nullopt)};
  // A value-initialized date has month 0 and day 0 and so is no calendar date. This night, with id
  // 99, may not appear as a point anywhere.
  nights.push_back(TrendNight{99, year_month_day{}, 1, 1, 1, 1, 1});
  const TrendLayout layout = LayOutTrend(nights, QSizeF(756, 400));
  ASSERT_GT(layout.dayWidth, 0);
  // The width left between the margins, 756 - 56 - 16 = 684, is shared by seven days, about 97.7
  // each. Days 3 and 4 take up room though they have no night, and so does day 6 without its ODI.
  EXPECT_NEAR(layout.dayWidth, (756 - 56 - 16) / 7.0, 1e-9);

  const TrendSeries& odi3 = SeriesOf(layout, TrendSeriesKind::kOdi3);
  // Days 0, 1, 2 and 5: a night without an ODI gives no point in this series, and it is not drawn
  // as zero.
  ASSERT_EQ(odi3.points.size(), 4u);
  EXPECT_EQ(odi3.ids, (std::vector<std::int64_t>{0, 1, 2, 5}));
  for (std::size_t i = 0; i < odi3.points.size(); ++i) {
    // A point lies in the middle of its day, hence the 0.5: day 5 is 5.5 day widths from the
    // panel's left edge.
    EXPECT_NEAR(
        odi3.points[i].x(),
        layout.panels[0].left() + (static_cast<double>(odi3.ids[i]) + 0.5) * layout.dayWidth, 1e-9);
  }
  ASSERT_EQ(odi3.strokes.size(), 2u) << "broken between day 2 and day 5";
  EXPECT_EQ(odi3.strokes[0].size(), 3u);
  // A night with no neighbour still gets a stroke of its own, with one point.
  EXPECT_EQ(odi3.strokes[1].size(), 1u);
  // The scale reaches the highest ODI; a higher value lies higher.
  EXPECT_EQ(layout.top[0], 10);
  // Screen y grows downwards, so the higher ODI of day 1 (8 against 4) has the smaller y.
  EXPECT_LT(odi3.points[1].y(), odi3.points[0].y());
  // With 10 at the top of the scale, an ODI of 8 lies at 0.8 of the panel's height above its
  // bottom.
  EXPECT_NEAR(odi3.points[1].y(), layout.panels[0].bottom() - 0.8 * layout.panels[0].height(),
              1e-9);
  // Every night with a date is in the other panels, each series in its own panel.
  const TrendSeries& t90 = SeriesOf(layout, TrendSeriesKind::kT90);
  // Day 6 counts here, since only its ODI is missing: days 0 to 2 form one stroke, 5 and 6 the
  // other.
  EXPECT_EQ(t90.points.size(), 5u);
  EXPECT_EQ(t90.strokes.size(), 2u);
  for (const QPointF& p : t90.points) EXPECT_TRUE(layout.panels[1].contains(p));
  for (const QPointF& p : SeriesOf(layout, TrendSeriesKind::kSpo2Min).points) {
    EXPECT_TRUE(layout.panels[2].contains(p));
  }
  EXPECT_EQ(layout.ticks.front().label, QStringLiteral("2025-03-01"));

  // Without nights the layout has no series at all, so there is nothing to divide the width by.
  EXPECT_TRUE(LayOutTrend({}, QSizeF(756, 400)).series.empty());
}

class HistoryWindowTest : public testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Store OpenStore() {
    Result<Store> store = Store::Open(StoreValue());
    EXPECT_THAT(store, IsOk());
    return std::move(*store);
  }
  // As dovra-view opens an existing history: for reading, until the window changes it.
  Store ReadStore() {
    Result<Store> store = Store::OpenToRead(StoreValue());
    EXPECT_THAT(store, IsOk());
    return std::move(*store);
  }
  virtual fs::path StoreValue() { return dir_ / "nights.sqlite3"; }
  dovra::test::ScratchDir dir_{"dovra_history"};
};

// The same window on a clinic's history on a PostgreSQL server (a server of the test's own, its
// schema made by server init; the person chosen last in the test's config folder).
class HistoryWindowOnBothTest : public HistoryWindowTest, public testing::WithParamInterface<bool> {
 protected:
  fs::path StoreValue() override {
    if (!GetParam()) return HistoryWindowTest::StoreValue();
    if (value_.empty()) {
      server_ = std::make_unique<dovra::test::PostgresTestServer>();
      setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      const Result<std::string> db = server_->CreateDatabase("history");
      EXPECT_THAT(db, IsOk());
      value_ = server_->SocketUri(db ? *db : std::string());
      ServerInit done;
      const Result<Store> made = Store::InitServer(value_, done);
      EXPECT_THAT(made, IsOk());
    }
    return value_;
  }
  std::unique_ptr<dovra::test::PostgresTestServer> server_;
  std::string value_;
};

TEST_P(HistoryWindowOnBothTest, ListsEveryNightWithItsTrendAndChart) {
  {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("a.csv", NightsCsv({0, 1, 2, 5}, 1900))));
  }
  HistoryWindow window(test::kEnglish, ReadStore(), ReportInfo{});
  window.resize(1400, 900);
  QTreeWidget* list = window.NightList();
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("2025-03-01"));
  EXPECT_EQ(list->topLevelItem(3)->text(0), QStringLiteral("2025-03-06"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("23:00"));
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("3:10:00"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("6 s"));
  // The newest night is chosen, its chart shown.
  EXPECT_EQ(window.ChosenNight(), 4);
  EXPECT_EQ(window.Chart()->Data().points.size(), 1900u);

  window.Trend()->resize(900, 400);
  const TrendLayout layout = window.Trend()->CurrentLayout();
  const TrendSeries& odi3 = SeriesOf(layout, TrendSeriesKind::kOdi3);
  EXPECT_EQ(odi3.ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(odi3.strokes.size(), 2u);
  window.ChooseNight(2);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
}

// A night of half an hour has too little valid SpO2 for ODI: "n/a" in the list and no point in
// the ODI trend, while its T90 and SpO2 stay figures.
TEST_F(HistoryWindowTest, OdiUnderAnHourOfValidSpo2IsNotAssessable) {
  {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("a.csv", NightsCsv({0, 1}, 1900))));
    ASSERT_TRUE(store.ImportFile(Write("b.csv", NightsCsv({2}, 300))));
  }
  HistoryWindow window(test::kEnglish, OpenStore(), ReportInfo{});
  window.resize(1400, 900);
  QTreeWidget* list = window.NightList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_NE(list->topLevelItem(0)->text(4), QStringLiteral("n/a"));
  EXPECT_EQ(list->topLevelItem(2)->text(4), QStringLiteral("n/a"));
  EXPECT_EQ(list->topLevelItem(2)->text(5), QStringLiteral("n/a"));
  EXPECT_NE(list->topLevelItem(2)->text(6), QStringLiteral("n/a"));
  window.Trend()->resize(900, 400);
  const TrendLayout layout = window.Trend()->CurrentLayout();
  EXPECT_EQ(SeriesOf(layout, TrendSeriesKind::kOdi3).ids, (std::vector<std::int64_t>{1, 2}));
  // The half hour is no night, so no point of the trend at all.
  EXPECT_EQ(SeriesOf(layout, TrendSeriesKind::kT90).ids, (std::vector<std::int64_t>{1, 2}));
}

TEST_P(HistoryWindowOnBothTest, ImportAndRemoveChangeTheListAndTheTrend) {
  { OpenStore(); }
  HistoryWindow window(test::kEnglish, ReadStore(), ReportInfo{});
  EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 0) << "the empty history's hint";
  const QString text =
      window.ImportFiles({Write("a.csv", NightsCsv({0, 1}, 1900)),
                          Write("b.csv", NightsCsv({1, 2}, 1900)), dir_ / "missing.csv"});
  EXPECT_TRUE(text.startsWith(QString::fromStdString((dir_ / "a.csv").string()) +
                              QStringLiteral(": 2 new, 0 extended, 0 known, 0 conflicting\n") +
                              QString::fromStdString((dir_ / "b.csv").string()) +
                              QStringLiteral(": 1 new, 0 extended, 1 known, 0 conflicting\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("missing.csv"))) << text.toStdString();
  EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 1);
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3);
  EXPECT_EQ(window.ChosenNight(), 3) << "the newest of the import";

  // A copy that disagrees over the same time is listed beside the stored one, marked.
  window.ImportFiles({Write("c.csv", NightsCsv({0}, 1900, 1))});
  ASSERT_EQ(window.NightList()->topLevelItemCount(), 4);
  const QTreeWidgetItem* flagged = window.NightList()->topLevelItem(1);
  EXPECT_EQ(flagged->text(0), QStringLiteral("2025-03-01 !"));
  EXPECT_TRUE(flagged->toolTip(0).contains(QStringLiteral("2025-03-01 23:00:00")))
      << flagged->toolTip(0).toStdString();

  ASSERT_TRUE(window.RemoveNight(2));
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3);
  window.Trend()->resize(900, 400);
  EXPECT_EQ(SeriesOf(window.Trend()->CurrentLayout(), TrendSeriesKind::kT90).strokes.size(), 2u);
  EXPECT_FALSE(window.RemoveNight(2));
}

// Recordings of SpO2 96 every 6 s: each its start on 1 March 2025 + minutes and its records.
std::string RecordingsCsv(const std::vector<std::pair<minutes, int>>& recordings) {
  std::string text = "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  for (const auto& [start, records] : recordings) {
    for (int i = 0; i < records; ++i) text += "96,6" + std::to_string(i % 10) + "\r\n";
    const local_seconds last = local_days{2025y / 3 / 1} + start + seconds{(records - 1) * 6};
    const year_month_day d{floor<days>(last)};
    const hh_mm_ss c{last - floor<days>(last)};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Last record time,%d/%u/%u %d:%02d:%02d\r\n",
                  static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()), static_cast<int>(c.hours().count()),
                  static_cast<int>(c.minutes().count()), static_cast<int>(c.seconds().count()));
    text += stamp;
    text += "Record interval (sec),6\r\n\r\n";
  }
  return text;
}

TEST_F(HistoryWindowTest, ANightInTwoPiecesIsOneRowAndANapIsNoPointOfTheTrend) {
  {
    Store store = OpenStore();
    // 23:00-01:00 and 01:50-04:50 (50 minutes apart): one night; a nap of an hour from 14:00.
    ASSERT_TRUE(store.ImportFile(
        Write("a.csv", RecordingsCsv({{23h, 1200}, {24h + 110min, 1800}, {24h + 14h, 600}}))));
  }
  HistoryWindow window(test::kEnglish, OpenStore(), ReportInfo{});
  window.resize(1400, 900);
  QTreeWidget* list = window.NightList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  const QTreeWidgetItem* night = list->topLevelItem(0);
  EXPECT_EQ(night->text(0), QStringLiteral("2025-03-01"));
  EXPECT_EQ(night->text(1), QStringLiteral("23:00"));
  EXPECT_EQ(night->text(2), QStringLiteral("5:50:00")) << "its span";
  ASSERT_EQ(night->childCount(), 2);
  EXPECT_EQ(night->child(1)->text(1), QStringLiteral("01:50"));
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("2025-03-02"));

  window.Trend()->resize(900, 400);
  EXPECT_EQ(SeriesOf(window.Trend()->CurrentLayout(), TrendSeriesKind::kOdi3).ids,
            (std::vector<std::int64_t>{1}))
      << "the night only";
  // The night's chart holds both pieces and the pause between them (50 min of 6 s slots).
  window.ChooseNight(1);
  EXPECT_EQ(window.Chart()->Data().points.size(), 1200u + 500u + 1800u);
  // Removing the night takes both of its recordings.
  ASSERT_TRUE(window.RemoveNight(1));
  EXPECT_EQ(list->topLevelItemCount(), 1);
}

// A clinic's people in the window: the chooser switches between their histories (and keeps the
// choice in the store), imports and removals are the chosen person's, a person added starts
// without nights.
TEST_P(HistoryWindowOnBothTest, ThePersonChooserSwitchesBetweenHistories) {
  {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("a.csv", NightsCsv({0, 1, 2}, 600))));
    ASSERT_TRUE(store.AddPerson({"Taro Yamada", "1950-01-02", "P-2"}));
    ASSERT_TRUE(store.ImportFile(Write("b.csv", NightsCsv({0, 5}, 600))));  // person 2's own
  }
  HistoryWindow window(test::kEnglish, ReadStore(), ReportInfo{});
  QComboBox* people = window.PersonChooser();
  EXPECT_EQ(window.ChosenPerson(), 2);
  ASSERT_EQ(people->count(), 2);
  EXPECT_EQ(people->itemText(0), QStringLiteral("1: (no name)"));
  EXPECT_EQ(people->currentText(), QStringLiteral("2: Taro Yamada"));
  EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("History of Taro Yamada")));
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 2);

  people->activated(0);  // as the user picks the first
  EXPECT_EQ(window.ChosenPerson(), 1);
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3);
  EXPECT_EQ(window.ChosenNight(), 3) << "the newest of theirs";
  EXPECT_EQ(*ReadStore().ChosenPerson(), 1) << "kept for the next import";
  EXPECT_FALSE(window.RemoveNight(5)) << "another person's night";
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3);

  ASSERT_TRUE(window.AddPerson(Patient{"Hanako Yamada"}));
  EXPECT_EQ(window.ChosenPerson(), 3);
  EXPECT_EQ(people->currentText(), QStringLiteral("3: Hanako Yamada"));
  EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 0) << "no nights yet";
  window.ImportFiles({Write("c.csv", NightsCsv({0, 1, 2}, 600))});
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3) << "the same file is hers, new";
  EXPECT_FALSE(window.ChoosePerson(9));
  EXPECT_EQ(window.ChosenPerson(), 3);
}

// The editor's fields, as typed, are what the store keeps and what the report's header says;
// a field that is not what it must be keeps the editor open with the reason.
TEST_F(HistoryWindowTest, TheEditorKeepsThePersonsFieldsForTheReport) {
  {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("a.csv", NightsCsv({0, 1}, 600))));
  }
  struct Field {
    const char* name;  // the widget's
    const char* typed;
  };
  const std::vector<Field> typed = {
      {"patient", "Maximiliane Konstantina Wilhelmina von Hohenzollern-Sigmaringen-Berg"},
      {"born", "1961-04-02"},
      {"patientId", "P-0042"},
      {"sex", "female"},
      {"height", "158"},
      {"weight", "52,5"},  // a decimal comma is a decimal point
  };
  HistoryWindow window(test::kEnglish, ReadStore(), ReportInfo{});
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<PersonDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->property("answered").toBool()) return;
    dialog->setProperty("answered", true);
    for (const Field& f : typed) {
      if (auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(f.name))) {
        edit->setText(QString::fromUtf8(f.typed));
      } else {
        auto* box = dialog->findChild<QComboBox*>(QString::fromLatin1(f.name));
        box->setCurrentIndex(box->findData(QString::fromLatin1(f.typed)));
      }
    }
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  answer.start(5);
  window.findChild<QAction*>("editPerson")->trigger();
  answer.stop();
  const Person kept = *ReadStore().PersonByNumber(1);
  EXPECT_EQ(kept, (Person{typed[0].typed, "1961-04-02", "P-0042", "female", 158, 52.5, 1}));
  EXPECT_EQ(window.PersonChooser()->currentText().toStdString(),
            std::string("1: ") + typed[0].typed);

  // The report's header from the person, with the conditions the dialog gave kept with the
  // nights; the name and the referrer whole, wrapped.
  ReportChoices choices = window.InitialReportChoices();
  choices.referrer = QStringLiteral("Schlafmedizinisches Zentrum Nordrhein, Abteilung II");
  choices.oxygen = 2.0;
  ASSERT_TRUE(window.KeepConditions(choices));
  const std::vector<NightEntry> withConditions = *ReadStore().List();
  ASSERT_EQ(withConditions.size(), 2u);
  for (const NightEntry& e : withConditions) EXPECT_EQ(e.oxygen, 2.0);
  choices.eachNightsOwn = true;
  choices.oxygen.reset();  // "as kept for each night" reads the store's
  Result<ReportInput> input = window.ReportInputFor(choices);
  ASSERT_THAT(input, IsOk());
  const fs::path pdf = dir_ / "report.pdf";
  ASSERT_TRUE(SaveReport(test::kEnglish, *input, ReportInfo{}, pdf));
  // The first night's page, its lines joined: a wrapped field reads on across the line's end.
  const QString page = QString::fromStdString(test::PdfPageText(pdf.string(), 2));
  const std::string header = page.simplified().toStdString();
  for (const char* expected :
       {typed[0].typed, "Schlafmedizinisches Zentrum Nordrhein, Abteilung II", "Age: 63 years",
        "Sex: female", "Height: 158 cm", "Weight: 52.5 kg", "BMI: 21.0",
        "Conditions: oxygen at 2 L/min", "Patient ID: P-0042", "Date of birth: 2 April 1961"}) {
    EXPECT_NE(header.find(expected), std::string::npos) << expected << " in " << header;
  }

  struct Refusal {
    const char* field;
    const char* typed;
  };
  for (const Refusal& r : {Refusal{"born", "1961-02-30"}, Refusal{"height", "tall"},
                           Refusal{"height", "20"}, Refusal{"weight", "500"}}) {
    SCOPED_TRACE(std::string(r.field) + " " + r.typed);
    PersonDialog dialog(test::kEnglish, QStringLiteral("Person 1"), PatientOf(kept));
    dialog.findChild<QLineEdit*>(QString::fromLatin1(r.field))->setText(QString::fromUtf8(r.typed));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.findChild<QLabel*>("problem")->isHidden());
    EXPECT_TRUE(dialog.findChild<QLabel*>("problem")->text().contains(QString::fromUtf8(r.typed)));
  }
}

// The desktop's setting of the history's place as a test leaves it: none, so that the programs
// the other tests start read their default.
struct ForgetsTheSetting {
  ~ForgetsTheSetting() { SetHistoryStoreSetting({}); }
};

// The place typed in the dialog is checked before it is kept: a password in a server's value is
// refused with the store's message (the password never repeated), so is a value libpq cannot
// read, an empty field, a relative path and a folder; a file's full path and a server are kept.
TEST(StorePlaceDialog, KeepsAFilesPathOrAServerAndRefusesTheRest) {
  const dovra::test::ScratchDir dir("dovra_place");
  const std::string file = (dir.Path() / "clinic.sqlite3").string();
  const std::string server = "postgresql://db.clinic/nights?user=reader";
  struct Row {
    std::string typed;
    bool kept;
    const char* said;  // part of the refusal
  };
  std::vector<Row> rows = {
      {file, true, ""},
      {"  " + file + " ", true, ""},
      {"", false, "Type a file's path or a server"},
      {"nights.sqlite3", false, "full path"},
      {"./nights.sqlite3", false, "full path"},
      {dir.Path().string(), false, "is a folder"},
  };
  if (ServerStoresBuiltIn()) {
    rows.push_back({server, true, ""});
    rows.push_back({"host=db.clinic dbname=nights user=reader", true, ""});
    rows.push_back({"postgresql://reader:s3cret@db.clinic/nights", false, "password"});
    rows.push_back({"host=db.clinic dbname=nights password=s3cret", false, "password"});
    rows.push_back({"host=db.clinic dbname", false, ""});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    StorePlaceDialog dialog(test::kEnglish, "/data/nights.sqlite3", {}, false);
    dialog.findChild<QLineEdit*>("placeValue")->setText(QString::fromStdString(r.typed));
    dialog.accept();
    const QLabel* problem = dialog.findChild<QLabel*>("problem");
    if (r.kept) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << problem->text().toStdString();
      EXPECT_EQ(dialog.Value().string(), QString::fromStdString(r.typed).trimmed().toStdString());
      continue;
    }
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_FALSE(problem->text().isEmpty());
    EXPECT_TRUE(problem->text().contains(QString::fromUtf8(r.said)))
        << problem->text().toStdString();
    EXPECT_FALSE(problem->text().contains(QStringLiteral("s3cret")));
  }
}

TEST(StorePlaceDialog, ShowsThePlaceNowAndGoesBackToTheDefaultFile) {
  StorePlaceDialog dialog(test::kEnglish, "/clinic/shared.sqlite3", "/clinic/shared.sqlite3",
                          false);
  EXPECT_TRUE(dialog.findChild<QLabel*>("currentPlace")->text().contains("/clinic/shared.sqlite3"));
  EXPECT_EQ(dialog.findChild<QLineEdit*>("placeValue")->text(),
            QStringLiteral("/clinic/shared.sqlite3"));
  dialog.findChild<QPushButton*>("defaultButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.Value().empty());

  if (!ServerStoresBuiltIn()) return;
  const std::string server = "postgresql://db.clinic/nights?user=reader";
  StorePlaceDialog onServer(test::kEnglish, server, server, false);
  EXPECT_EQ(onServer.findChild<QLabel*>("currentPlace")->text(),
            QStringLiteral("The history is kept now in: host db.clinic, database nights, user "
                           "reader"));
}

// While DOVRA_STORE is set it names the place: the dialog says so and takes nothing.
TEST(StorePlaceDialog, SaysThatDovraStoreNamesThePlace) {
  StorePlaceDialog dialog(test::kEnglish, "/env/nights.sqlite3", "/clinic/shared.sqlite3", true);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("placeValue"), nullptr);
  EXPECT_EQ(dialog.findChild<QPushButton*>("defaultButton"), nullptr);
  const QLabel* said = dialog.findChild<QLabel*>("byEnvironment");
  ASSERT_NE(said, nullptr);
  EXPECT_TRUE(said->text().contains(QStringLiteral("DOVRA_STORE")));
  EXPECT_TRUE(said->text().contains(QStringLiteral("/env/nights.sqlite3")));
}

// The window moves to the place chosen and keeps it as the setting; a place that cannot be
// opened leaves the window on its history and the setting as it was.
TEST_F(HistoryWindowTest, OpensTheHistoryFromTheNewPlaceOrKeepsTheOld) {
  const ForgetsTheSetting forget;
  {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("a.csv", NightsCsv({0, 1}, 1900))));
  }
  const fs::path other = dir_ / "clinic" / "other.sqlite3";
  {
    Result<Store> store = Store::Open(other);
    ASSERT_THAT(store, IsOk());
    ASSERT_TRUE(store->ImportFile(Write("b.csv", NightsCsv({0, 1, 2}, 1900))));
  }
  HistoryWindow window(test::kEnglish, ReadStore(), ReportInfo{});
  ASSERT_EQ(window.NightList()->topLevelItemCount(), 2);

  ASSERT_THAT(window.OpenStorePlace(other), IsOk());
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3);
  EXPECT_EQ(window.CurrentStore().Path(), other);
  EXPECT_EQ(HistoryStoreSetting(), other);

  const fs::path damaged = Write("damaged.sqlite3", "not a history of nights");
  EXPECT_FALSE(window.OpenStorePlace(damaged));
  EXPECT_FALSE(window.OpenStorePlace(Write("plain.txt", "text") / "nights.sqlite3"));
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 3);
  EXPECT_EQ(window.CurrentStore().Path(), other);
  EXPECT_EQ(HistoryStoreSetting(), other);

  // A new file is made where the user named it, empty.
  const fs::path fresh = dir_ / "fresh" / "nights.sqlite3";
  ASSERT_THAT(window.OpenStorePlace(fresh), IsOk());
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(window.NightList()->topLevelItemCount(), 0);
}

// One night on a clinic's server, reached from a window on a file by the server's value.
TEST_F(HistoryWindowTest, OpensAHistoryOnAServer) {
  if (!ServerStoresBuiltIn()) GTEST_SKIP() << "a tree without the server";
  const ForgetsTheSetting forget;
  dovra::test::PostgresTestServer server;
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  const Result<std::string> db = server.CreateDatabase("place");
  ASSERT_THAT(db, IsOk());
  const std::string value = server.SocketUri(*db);
  {
    ServerInit done;
    Result<Store> made = Store::InitServer(value, done);
    ASSERT_THAT(made, IsOk());
    ASSERT_TRUE(made->ImportFile(Write("a.csv", NightsCsv({4}, 1900))));
  }
  HistoryWindow window(test::kEnglish, OpenStore(), ReportInfo{});
  ASSERT_EQ(window.NightList()->topLevelItemCount(), 0);
  ASSERT_THAT(window.OpenStorePlace(value), IsOk());
  ASSERT_EQ(window.NightList()->topLevelItemCount(), 1);
  EXPECT_EQ(window.NightList()->topLevelItem(0)->text(0), QStringLiteral("2025-03-05"));
  EXPECT_EQ(HistoryStoreSetting(), fs::path(value));
}

}  // namespace
// On a server too where the tree keeps histories there (DOVRA_STORE_SERVER).
std::vector<bool> OnServerToo() {
  return ServerStoresBuiltIn() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryWindowOnBothTest, testing::ValuesIn(OnServerToo()),
                         [](const testing::TestParamInfo<bool>& backend) {
                           return std::string(backend.param ? "Server" : "File");
                         });

}  // namespace dovra::view
