/*
 * Checks the date text that InetDateStr() writes, such as "Mon, 5 Jun 2000 14:03:09 +0200", along
 * its two paths. With a TimeZoneState the date's fields are printed as given and the record
 * supplies the offset; without one the offset is that of the local zone at that date. The
 * LocalZone tests join the two: they set TZ, take a record from localZoneStateAt() and expect both
 * paths to agree. TZ and the default locale belong to the whole process, so tests that change them
 * put the old values back.
 */
#include "inetdate/inetdate.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <ctime>
#include <stdexcept>

namespace {

// With a record just the fields count, so it does not matter which zone the tests run in.
QDateTime wallClock(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Names a fixed instant, which stays the same when a test changes TZ after building it.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

struct RecordCase
{
    const char *what;
    QDateTime dateTime;
    // In order: the bias, its standard part, its daylight part and the result code that selects
    // between the parts. The biases are minutes to add to local time to get UTC, so places east of
    // Greenwich have negative ones.
    inetdate::TimeZoneState zone;
    const char *expected;
};

class WithZoneRecord : public testing::TestWithParam<RecordCase>
{
};

TEST_P(WithZoneRecord, FormatsDateAndOffset)
{
    const RecordCase &c = GetParam();
    EXPECT_EQ(InetDateStr(c.dateTime, c.zone), c.expected);
}

// The printed sign is the opposite of the bias. Daylight time with -60 and -60 sums to -120,
// printed +0200; 300 and -60 make 240, printed -0400. With code 3 neither 30 nor -60 is added and
// 60 alone gives -0100. 570 minutes are 9 hours 30, printed -0930, and zero is written with a
// plus.
INSTANTIATE_TEST_SUITE_P(
    Records, WithZoneRecord,
    testing::Values(RecordCase{"summer time in Central Europe",
                               wallClock(2000, 6, 5, 14, 3, 9),
                               {-60, 0, -60, inetdate::TimeZoneState::Daylight},
                               "Mon, 5 Jun 2000 14:03:09 +0200"},
                    RecordCase{"bias alone without daylight saving",
                               wallClock(2000, 6, 5, 14, 3, 9),
                               {-120, 0, 0, 0},
                               "Mon, 5 Jun 2000 14:03:09 +0200"},
                    RecordCase{"west of Greenwich",
                               wallClock(2001, 1, 7, 8, 0, 0),
                               {60, 0, 0, 0},
                               "Sun, 7 Jan 2001 08:00:00 -0100"},
                    RecordCase{"Eastern standard time",
                               wallClock(2001, 1, 7, 8, 0, 0),
                               {300, 0, -60, inetdate::TimeZoneState::Standard},
                               "Sun, 7 Jan 2001 08:00:00 -0500"},
                    RecordCase{"Eastern daylight time",
                               wallClock(2001, 7, 1, 8, 0, 0),
                               {300, 0, -60, inetdate::TimeZoneState::Daylight},
                               "Sun, 1 Jul 2001 08:00:00 -0400"},
                    RecordCase{"other code ignores both parts",
                               wallClock(2001, 7, 1, 8, 0, 0),
                               {60, 30, -60, 3},
                               "Sun, 1 Jul 2001 08:00:00 -0100"},
                    RecordCase{"UTC is plus",
                               wallClock(2024, 3, 1, 0, 0, 0),
                               {0, 0, 0, 0},
                               "Fri, 1 Mar 2024 00:00:00 +0000"},
                    RecordCase{"record never filled",
                               wallClock(1999, 12, 31, 23, 59, 59),
                               {},
                               "Fri, 31 Dec 1999 23:59:59 +0000"},
                    RecordCase{"half hour east",
                               wallClock(2010, 10, 9, 9, 5, 7),
                               {-330, 0, 0, 0},
                               "Sat, 9 Oct 2010 09:05:07 +0530"},
                    RecordCase{"quarter hour east",
                               wallClock(2010, 10, 10, 9, 5, 7),
                               {-345, 0, 0, 0},
                               "Sun, 10 Oct 2010 09:05:07 +0545"},
                    RecordCase{"half hour west",
                               wallClock(2010, 10, 12, 21, 0, 0),
                               {570, 0, 0, 0},
                               "Tue, 12 Oct 2010 21:00:00 -0930"}),
    [](const testing::TestParamInfo<RecordCase> &paramInfo) {
        std::string name = paramInfo.param.what;
        // isalnum() is undefined for negative values, which a plain char can have, hence the cast.
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(InetDateStr, NamesStayEnglishUnderAGermanLocale)
{
    const QLocale saved;
    // In German, May, October and December are shortened differently, so names taken from the
    // default locale would fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 2023-01-01 was a Sunday; stepping 8 days walks through every weekday.
    const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int m = 1; m <= 12; ++m) {
        // In "Sun, 1 Jan 2023" the search starts at index 5, past the blank after the comma. It
        // finds the blank at 6, and the month begins at 7.
        const QByteArray text = InetDateStr(wallClock(2023, m, 1, 12, 0, 0), {});
        EXPECT_EQ(text.mid(text.indexOf(' ', 5) + 1, 3), months[m - 1]) << text.constData();
    }
    for (int i = 0; i < 7; ++i) {
        const QDate d = QDate(2023, 1, 1).addDays(8 * i);
        // 8 * i modulo 7 is i, so the expected names run from "Sun" to "Sat" once.
        EXPECT_EQ(InetDateStr(QDateTime(d, QTime(0, 0)), {}).left(3), days[(8 * i) % 7]);
    }
    // The checks above are EXPECTs, so a failed one still gets here and later tests do not inherit
    // the German locale.
    QLocale::setDefault(saved);
}

TEST(InetDateStr, InvalidDateTimeIsRefused)
{
    EXPECT_THROW(InetDateStr(QDateTime()), std::invalid_argument);
    EXPECT_THROW(InetDateStr(QDateTime(), inetdate::TimeZoneState{}), std::invalid_argument);
    EXPECT_THROW(inetdate::localZoneStateAt(QDateTime()), std::invalid_argument);
}

// The local zone is the C library's, fixed through TZ (POSIX rules, so no
// zone database is needed).
class LocalZone : public testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv() returns an empty array for an unset variable as well as for an empty one, so
        // whether TZ existed is kept apart.
        hadTz = qEnvironmentVariableIsSet("TZ");
        savedTz = qgetenv("TZ");
    }
    void TearDown() override
    {
        if (hadTz)
            qputenv("TZ", savedTz);
        else
            qunsetenv("TZ");
        // The C library keeps the zone it read last until tzset() makes it look at TZ again.
        tzset();
    }
    static void useZone(const char *tz)
    {
        qputenv("TZ", tz);
        tzset();
    }

    bool hadTz = false;
    QByteArray savedTz;
};

struct LocalCase
{
    const char *tz;
    QDateTime instant;
    const char *expected;
    // Zero for zones without daylight rules, otherwise the code of the half of the year the
    // instant falls in.
    qint32 resultCode;
};

TEST_F(LocalZone, UsesTheOffsetInForceAtTheDateFormatted)
{
    // POSIX counts hours west as positive, so "CET-1" is one hour ahead of UTC and "EST5" five
    // behind. The M rules give the change dates: M3.5.0 is the last Sunday of March. 12:03:09 UTC
    // on 5 June is thus 14:03:09 in CEST.
    const LocalCase cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2000, 6, 5, 12, 3, 9), "Mon, 5 Jun 2000 14:03:09 +0200",
         inetdate::TimeZoneState::Daylight},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2001, 1, 7, 7, 0, 0), "Sun, 7 Jan 2001 08:00:00 +0100",
         inetdate::TimeZoneState::Standard},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2001, 1, 7, 13, 0, 0), "Sun, 7 Jan 2001 08:00:00 -0500",
         inetdate::TimeZoneState::Standard},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2001, 7, 4, 12, 0, 0), "Wed, 4 Jul 2001 08:00:00 -0400",
         inetdate::TimeZoneState::Daylight},
        {"UTC0", utc(2024, 3, 1, 0, 0, 0), "Fri, 1 Mar 2024 00:00:00 +0000", 0},
        {"IST-5:30", utc(2010, 10, 9, 3, 35, 7), "Sat, 9 Oct 2010 09:05:07 +0530", 0},
        {"<-01>1", utc(2001, 1, 7, 9, 0, 0), "Sun, 7 Jan 2001 08:00:00 -0100", 0},
        // A fraction of a second before 1970 still belongs to its own second.
        {"UTC0", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
         "Wed, 31 Dec 1969 23:59:59 +0000", 0},
    };
    for (const LocalCase &c : cases) {
        SCOPED_TRACE(c.tz);
        useZone(c.tz);
        EXPECT_EQ(InetDateStr(c.instant), c.expected);
        // The record, read by the rules of the bias record, says the same.
        const inetdate::TimeZoneState zone = inetdate::localZoneStateAt(c.instant);
        EXPECT_EQ(zone.ResultCode, c.resultCode);
        // The record holds no date fields, so the instant is first turned into wall-clock time of
        // the same zone.
        EXPECT_EQ(InetDateStr(c.instant.toLocalTime(), zone), c.expected);
    }
}

// The base bias is -60 in summer and winter alike; the extra summer hour goes into DaylightBias.
// Folding both into a Bias of -120 would print the same summer offset but break this split.
TEST_F(LocalZone, DaylightRecordSplitsStandardBiasAndDaylightPart)
{
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const inetdate::TimeZoneState summer = inetdate::localZoneStateAt(utc(2000, 6, 5, 12, 0, 0));
    EXPECT_EQ(summer.Bias, -60);
    EXPECT_EQ(summer.DaylightBias, -60);
    const inetdate::TimeZoneState winter = inetdate::localZoneStateAt(utc(2000, 12, 5, 12, 0, 0));
    EXPECT_EQ(winter.Bias, -60);
    EXPECT_EQ(winter.StandardBias, 0);
}

TEST_F(LocalZone, LocalWallClockDateTimeKeepsItsFields)
{
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The date is built after useZone(), because a local QDateTime gets its meaning from the zone
    // in force. Its 14:03:09 must be printed unshifted, with the summer offset added.
    EXPECT_EQ(InetDateStr(QDateTime(QDate(2000, 6, 5), QTime(14, 3, 9), Qt::LocalTime)),
              "Mon, 5 Jun 2000 14:03:09 +0200");
}

} // namespace
