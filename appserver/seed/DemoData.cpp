/*
 * Fills a company database with repeatable demo candidates in CNDTA and their interviews in CNDTH.
 * The seed given to the constructor drives next(), so the same seed and count give the same rows
 * on every platform. Values added later come from the local hash extra over the candidate's index,
 * so adding them leaves the generator's sequence unchanged. generate works in one transaction: for
 * each candidate it inserts one row, then zero or more interview rows, and it returns how many
 * interviews it stored.
 */
#include "candidate/IdentityNumber.h"
#include "seed/DemoData.h"
#include "storage/StorageError.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>

namespace tessaro::server {

namespace {

// SurnamesLatin must keep the same length and order, since one index picks from both.
const char *const Surnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗",
                                "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹"};
// GivenLatin follows this table index by index, as one index picks both the character and its
// Latin spelling.
const char *const GivenChars[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                                  "勇", "艳", "杰", "娟", "涛", "明", "超", "秀", "霞", "平",
                                  "刚", "桂", "英", "华", "文", "辉", "建", "国", "晨", "宇",
                                  "欣", "怡", "浩", "然", "子", "轩", "梓", "涵", "博", "雪"};
// The names in Latin letters, in the order of the characters above.
const char *const SurnamesLatin[] = { "Wang", "Li", "Zhang", "Liu", "Chen", "Yang", "Huang", "Zhao", "Wu", "Zhou", "Xu",
    "Sun", "Ma", "Zhu", "Hu", "Guo", "He", "Gao", "Lin", "Luo", "Zheng", "Liang", "Xie", "Song", "Tang", "Xu", "Han",
    "Feng", "Deng", "Cao" };
// Repeated spellings such as the two "zi" are fine: the index, not the text, ties the tables
// together.
const char *const GivenLatin[] = { "wei", "fang", "na", "min", "jing", "li", "qiang", "lei", "jun", "yang", "yong",
    "yan", "jie", "juan", "tao", "ming", "chao", "xiu", "xia", "ping", "gang", "gui", "ying", "hua", "wen", "hui",
    "jian", "guo", "chen", "yu", "xin", "yi", "hao", "ran", "zi", "xuan", "zi", "han", "bo", "xue" };
// Each entry pairs an employee code with a name; only candidates of source "03", the third, carry
// a referrer.
const char *const Referrers[][2]
    = { { "E0001", "王建国" }, { "E0002", "李秀英" }, { "E0003", "张伟" }, { "E0004", "刘洋" }, { "E0005", "陈静" } };
// Interview positions fit their six-byte column.
const char *const ShortPositions[] = { "工程师", "测试员", "销售", "会计", "文员", "主管", "经理", "客服" };
// A and O appear twice among the six entries, so extra's index lands on them more often.
const char *const BloodGroups[] = { "A", "B", "O", "AB", "O", "A" };
// The empty last entry leaves some candidates without a remark.
const char *const Remarks[] = { "沟通能力强", "专业技能扎实", "有相关行业经验", "英语流利", "可随时到岗",
    "期望薪资可议", "接受出差", "有管理经验", "" };
// Regions and RegionTexts share one index: the code opens the identity number, and the text opens
// the address and fills TA044.
const char *const Regions[] = {"110101", "310104", "440305", "330106", "320102",
                               "510104", "420102", "370102", "350203", "610113"};
const char *const RegionTexts[] = {"北京市东城区", "上海市徐汇区", "广东省深圳市南山区",
                                   "浙江省杭州市西湖区", "江苏省南京市玄武区", "四川省成都市锦江区",
                                   "湖北省武汉市江岸区", "山东省济南市历下区", "福建省厦门市思明区",
                                   "陕西省西安市雁塔区"};
const char *const Positions[] = {"软件工程师", "测试工程师", "销售代表", "会计", "人事专员",
                                 "产品经理", "行政助理", "采购专员", "客服专员", "市场专员"};
const char *const Nations[] = {"汉族", "汉族", "汉族", "汉族", "回族", "满族", "壮族", "蒙古族"};
const char *const Politics[] = {"群众", "共青团员", "中共党员", "群众"};
const char *const Areas[] = {"北京", "上海", "深圳", "杭州", "南京", "成都"};
const char *const Departments[] = {"HR", "RD", "SALES", "FIN"};
const char *const Managers[] = {"王建国", "张伟", "刘洋", "陈静"};
const char *const Comments[] = {"沟通能力强", "专业技能扎实", "有相关行业经验", "建议复试", "综合表现一般"};
const char *const Streets[] = {"人民路", "解放路", "中山路", "建设路", "和平街", "文化路"};

// The tables hold UTF-8 byte strings, so each goes through fromUtf8 before it is stored.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString stamp(const QDate &date)
{
    // The date is followed by a fixed nine-digit suffix: 2025-09-28 gives "20250928093000000".
    return date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("093000000");
}

} // namespace

DemoData::DemoData(quint32 seed, const QString &companyId)
    : m_state(seed)
    , m_company(companyId)
{
}

// A linear congruential generator: the same numbers on every platform,
// which the standard distributions do not promise.
quint32 DemoData::next()
{
    // The multiply-and-add wraps on overflow; only the bits from 33 upward are returned, as the
    // low bits of such a generator repeat with short periods.
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return quint32(m_state >> 33);
}

int DemoData::generate(QSqlDatabase &db, int count)
{
    // An exception thrown below leaves the transaction uncommitted.
    if (!db.transaction())
        throw StorageError(QStringLiteral("Cannot start the demo data"), db.lastError());
    QSqlQuery master(db);
    // Of the 43 columns, TA032, TA040 and FLAG take literals, leaving 40 placeholders for the 40
    // values bound below.
    master.prepare(QStringLiteral(
        "INSERT INTO CNDTA (TA001, TA002, TA003, TA004, TA007, TA008, TA009, TA010, TA010C, TA011, TA011C, "
        "TA012, TA013, TA015, TA017, TA022, TA026, TA027, TA028, TA029, TA032, TA035, TA036, TA040, TA042, TA044, "
        "TA045, TA046, TA047, TA048, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, TA014, TA023, TA024, TA025, TA031, "
        "TA033, TA037, TA043, FLAG) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'CND', ?, ?, '2', ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"));
    QSqlQuery body(db);
    body.prepare(QStringLiteral(
            "INSERT INTO CNDTH (TH001, TH002, TH003, TH004, TH005, TH006, TH008, TH012, TH013, TH023, "
            "COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"));
    const QStringList sources{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                              QStringLiteral("04"), QStringLiteral("05")};
    const QStringList sourceNames{text("招聘网站"), text("校园招聘"), text("员工推荐"), text("猎头公司"),
                                  text("人才市场")};
    const QDate firstDay(2025, 1, 1);
    QHash<QString, int> perMonth;
    int interviews = 0;
    for (int n = 0; n < count; ++n) {
        // Candidates spread evenly over 540 days: with count 300, n = 150 gives day 270, which is
        // 2025-09-28. qMax keeps the divisor above zero.
        const QDate created = firstDay.addDays(n * 540 / qMax(count, 1));
        const QString month = created.toString(QStringLiteral("yyyyMM"));
        // Each month counts from 1, so the first candidate of 2025-09 is "20250900001".
        const QString number = month + QStringLiteral("%1").arg(++perMonth[month], 5, 10, QLatin1Char('0'));
        const bool male = below(2) == 0;
        const int surname = below(int(std::size(Surnames)));
        const int given = below(int(std::size(GivenChars)));
        QString name = text(Surnames[surname]) + text(GivenChars[given]);
        QString latinGiven = QLatin1String(GivenLatin[given]);
        if (below(3) > 0) {
            const int second = below(int(std::size(GivenChars)));
            name += text(GivenChars[second]);
            latinGiven += QLatin1String(GivenLatin[second]);
        }
        // Further details from the candidate's number, so that the generator's
        // own sequence (and every value drawn from it) stays as it was.
        auto extra = [n](quint32 salt, int m) {
            // The multiply, xor and shift steps mix n with salt, so each salt gives its own value
            // for one candidate, always in 0 to m − 1.
            quint32 h = quint32(n) * 2654435761u ^ salt * 40503u;
            h ^= h >> 15;
            h *= 2246822519u;
            h ^= h >> 13;
            return int(h % quint32(m));
        };
        const QString latinName
            = QLatin1String(SurnamesLatin[surname]) + QLatin1Char(' ') + latinGiven.at(0).toUpper() + latinGiven.mid(1);
        // Identity numbers are unique whatever the count: the birth date walks
        // every day of the span before one repeats, and the sequence part
        // changes with each round.
        constexpr int span = 33 * 365;
        // The value is discarded, but the call keeps the later draws where they were before the
        // birth date came from n.
        below(span);
        // 7919 shares no factor with span = 12045 = 3 × 5 × 11 × 73, so n × 7919 mod span takes
        // every value once as n runs from 0 to 12044.
        const QDate birth = QDate(1970, 1, 1).addDays(int((qint64(n) * 7919) % span));
        const int region = below(int(std::size(Regions)));
        below(500);
        // The round n / span is 0 for the first 12045 candidates, giving 101 × 2 = 202 for a woman
        // and 203 for a man; the next round gives 276 or 277.
        const int sequence = int(((qint64(n) / span) * 37 + 101) % 500) * 2 + (male ? 1 : 0);
        const QString first17 = QString::fromLatin1(Regions[region]) + birth.toString(QStringLiteral("yyyyMMdd"))
                + QStringLiteral("%1").arg(sequence, 3, 10, QLatin1Char('0'));
        // Six region digits, eight birth digits and three sequence digits make 17 characters; the
        // check character makes 18.
        const QString identity = first17 + IdentityNumber::CheckCharacter(first17);
        const int source = below(int(sources.size()));
        const bool referred = source == 2;
        const auto &referrer = Referrers[extra(1, int(std::size(Referrers)))];
        const QString address = text(RegionTexts[region]) + text(pick(Streets)) + QString::number(1 + below(300))
                + text("号");
        // Graduates are those born in 2002 or later; they get zero years and salary, and a
        // graduation date of birth year plus 22 on 0701.
        const bool graduate = birth.year() >= 2002;
        // One candidate in twenty-five comes from abroad: a passport, no identity card.
        const bool foreign = n % 25 == 24;
        const QString passport
            = foreign ? QStringLiteral("E%1").arg(10000000 + n, 8, 10, QLatin1Char('0')) : QStringLiteral("");
        // Values bind by position, skipping the literal columns: the 21st and 22nd go to TA035 and
        // TA036 because TA032 takes 'CND'. Heights run 165 to 185 for men and 152 to 170 for
        // women.
        const QVariantList values { number, created.toString(QStringLiteral("yyyyMMdd")), name, text(pick(Positions)),
            birth.toString(QStringLiteral("yyyyMMdd")), foreign ? QStringLiteral("") : identity,
            male ? QStringLiteral("1") : QStringLiteral("2"), sources.at(source), sourceNames.at(source),
            referred ? QString::fromLatin1(referrer[0]) : QString(), referred ? text(referrer[1]) : QString(),
            5000 + below(30) * 1000, text(pick(Areas)), QStringLiteral("13%1").arg(100000000 + below(899999999)),
            below(2) ? QStringLiteral("1") : QStringLiteral("2"), latinName,
            QStringLiteral("%1").arg(100000 + below(800000)), address, QStringLiteral("%1").arg(100000 + below(800000)),
            address, foreign ? QStringLiteral("2") : QStringLiteral("1"), passport,
            graduate ? QStringLiteral("Y") : QStringLiteral("N"), text(RegionTexts[region]), graduate ? 0 : below(20),
            graduate ? 0 : 40000 + below(40) * 5000, text(pick(Nations)), text(pick(Politics)), m_company,
            QStringLiteral("KL"), QStringLiteral("ADMIN"), stamp(created),
            created.addDays(14 + extra(2, 60)).toString(QStringLiteral("yyyyMMdd")),
            QLatin1String(BloodGroups[extra(3, int(std::size(BloodGroups)))]),
            male ? 165 + extra(4, 21) : 152 + extra(4, 19), male ? 58 + extra(5, 30) : 45 + extra(5, 22),
            text(Remarks[extra(6, int(std::size(Remarks)))]), text(Positions[extra(7, int(std::size(Positions)))]),
            latinGiven.toLower() + QLatin1Char('.') + QString::fromLatin1(SurnamesLatin[surname]).toLower()
                + QString::number(n + 1) + QStringLiteral("@example.com"),
            graduate ? QStringLiteral("%1").arg(birth.year() + 22) + QStringLiteral("0701") : QString() };
        for (const QVariant &v : values)
            master.addBindValue(v);
        if (!master.exec())
            throw StorageError(QStringLiteral("Cannot insert demo candidate %1").arg(number), master.lastError());
        // A candidate gets from zero to several interviews, numbered "0001" upward, each three
        // days after the last.
        const int rows = below(4);
        for (int r = 1; r <= rows; ++r) {
            const QVariantList row { number, QStringLiteral("%1").arg(r, 4, 10, QLatin1Char('0')),
                created.addDays(3 * r).toString(QStringLiteral("yyyyMMdd")), text(pick(Departments)),
                text(ShortPositions[below(20) % int(std::size(ShortPositions))]), text(pick(Managers)),
                QString::number(1 + below(5)), 50 + below(50), text(pick(Comments)), QString::number(r == 1 ? 1 : 2),
                m_company, QStringLiteral("KL"), QStringLiteral("ADMIN"), stamp(created.addDays(3 * r)) };
            for (const QVariant &v : row)
                body.addBindValue(v);
            if (!body.exec())
                throw StorageError(QStringLiteral("Cannot insert an interview of %1").arg(number), body.lastError());
            ++interviews;
        }
    }
    if (!db.commit())
        throw StorageError(QStringLiteral("Cannot store the demo data"), db.lastError());
    // Only interviews are counted; the caller already knows the candidate count.
    return interviews;
}

} // namespace tessaro::server
