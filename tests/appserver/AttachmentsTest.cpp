// Files attached to records: kept whole in ATTACH on both storages, changed
// only by users who may change the record, and gone with their record.
#include "ServicesFixture.h"

#include "core/Exception.h"

#include <QSqlQuery>

namespace tessaro::server::test {

namespace {

// Builds test data of the given size; since 7 is odd, i*7 runs through all 256 byte values in each
// block of 256, and i/256 shifts each block, so byte 1 is 7 and byte 256 is 1.
QByteArray everyByte(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 256) & 0xff);
    return data;
}

// Base64 text is pure ASCII, so Latin-1 carries it unchanged to and from the Annex calls.
QString base64(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

} // namespace

// Runs once per backend; each test starts with first set to the lowest candidate number.
class AttachmentsTest : public ServicesFixture, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }

    void SetUp() override
    {
        ServicesFixture::SetUp();
        first = scalar(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA")).toString();
        ASSERT_FALSE(first.isEmpty());
    }

    // Sets a record's creator and group straight in the company's candidate table, so the rights
    // checks have a known owner.
    void setCreator(const QString &record, const QString &creator, const QString &group)
    {
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(
            QStringLiteral("UPDATE %1 SET CREATOR = '%2', USR_GROUP = '%3' WHERE TA001 = '%4'")
                .arg(m_storage->driver().companyTable(Database, QStringLiteral("CNDTA")), creator, group, record)));
    }

    // Adds a file through AnnexAdd for program CNDI02 and key column TA001, returning the sequence
    // number the server gave it, as text.
    static QString add(AutomationObject &s, const QString &key, const QString &name, const QByteArray &data)
    {
        return counter(s, QStringLiteral("AnnexAdd"), { Program, key, QStringLiteral("TA001"), name, base64(data) })
            .toString();
    }
    // "name:size" of each stored file, in order.
    static QString listed(AutomationObject &s, const QString &key)
    {
        // answer.at(0) holds the size limit, which the size test reads; answer.at(1) holds one row
        // per file, with its name at index 1 and its size at index 2.
        const Variant answer = counter(s, QStringLiteral("AnnexList"), { Program, key });
        QStringList files;
        for (const Variant &row : answer.at(1).toList())
            files.append(row.at(1).toString() + QLatin1Char(':') + row.at(2).toString());
        return files.join(QLatin1Char(','));
    }
    // Fetches file seq of the record and decodes the base64 answer back to bytes.
    static QByteArray read(AutomationObject &s, const QString &key, int seq)
    {
        return QByteArray::fromBase64(
            counter(s, QStringLiteral("AnnexRead"), { Program, key, seq }).toString().toLatin1());
    }
    // Counts ATTACH rows for the key straight from the table, without going through any rights
    // check.
    int stored(const QString &key)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ATTACH WHERE KeyValues = '%1'").arg(key)).toInt();
    }

    static inline const QString Program = QStringLiteral("CNDI02");
    // The lowest TA001, set in SetUp; the tests attach their files to this record.
    QString first;
};

TEST_P(AttachmentsTest, FilesComeBackByteForByteUnderTheirOwnNames)
{
    auto kl = services();
    const QByteArray binary = everyByte(300000);
    // Names unsafe as paths and with quotes are kept exactly as given.
    const QString odd = QStringLiteral("../a/b\\c:*?\"<>|'; DROP TABLE ATTACH; --\t履历.pdf");
    // Files of one record are numbered from 1 in the order they are added.
    EXPECT_EQ(add(*kl, first, QStringLiteral("简历.docx"), binary), QStringLiteral("1"));
    // An empty file is kept, and listed with size 0.
    EXPECT_EQ(add(*kl, first, odd, QByteArray()), QStringLiteral("2"));
    EXPECT_EQ(add(*kl, first, QStringLiteral("x.txt"), QByteArray("\0\r\n\x1a", 4)), QStringLiteral("3"));

    EXPECT_EQ(listed(*kl, first), QStringLiteral("简历.docx:300000,%1:0,x.txt:4").arg(odd));
    EXPECT_EQ(read(*kl, first, 1), binary);
    EXPECT_EQ(read(*kl, first, 2), QByteArray());
    EXPECT_EQ(read(*kl, first, 3), QByteArray("\0\r\n\x1a", 4));
    // The listing is by exact key, so a key that merely starts with first has no files.
    EXPECT_EQ(listed(*kl, first + QStringLiteral("X")), QString()) << "another record has none";
    // The records with attachments, as the maintenance window asks for them.
    EXPECT_EQ(flat(counter(*kl, QStringLiteral("SimpleSql"),
                  { QStringLiteral(
                        " SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = 'CNDI02' AND CompanyID = 'OWJnez49'"),
                      QStringLiteral("KeyValues"), Database, QStringLiteral("N") })),
        first);

    counter(*kl, QStringLiteral("AnnexRemove"), { Program, first, 2 });
    EXPECT_EQ(listed(*kl, first), QStringLiteral("简历.docx:300000,x.txt:4"));
    // Numbers go on after the highest; a removed one is not read again.
    EXPECT_EQ(add(*kl, first, QStringLiteral("y"), QByteArray("y")), QStringLiteral("4"));
    EXPECT_THROW(read(*kl, first, 2), Exception);
    EXPECT_THROW(counter(*kl, QStringLiteral("AnnexRemove"), { Program, first, 2 }), Exception);
}

TEST_P(AttachmentsTest, TheSizeLimitHoldsExactlyAndIsConfigurable)
{
    auto kl = services();
    // Without a setting the limit is 20 MB; the ADMSS row ATTMAXMB for the company brings it down
    // to 1 MB.
    EXPECT_EQ(counter(*kl, QStringLiteral("AnnexList"), { Program, first }).at(0).toInt64Or(0), 20 * 1024 * 1024);
    QSqlQuery q(m_storage->connection());
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ADMSS (SS001, SS002, SS003) VALUES ('OWJnez49', 'ATTMAXMB', '1')")));
    EXPECT_EQ(counter(*kl, QStringLiteral("AnnexList"), { Program, first }).at(0).toInt64Or(0), 1024 * 1024);

    // Exactly 1048576 bytes is accepted, and one byte more is refused with a message naming the
    // file and the limit.
    EXPECT_EQ(add(*kl, first, QStringLiteral("at-limit"), everyByte(1024 * 1024)), QStringLiteral("1"));
    try {
        add(*kl, first, QStringLiteral("one-past"), everyByte(1024 * 1024 + 1));
        ADD_FAILURE() << "a file past the limit was stored";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("one-past"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("1 MB"))) << e.message().toStdString();
    }
    // Only the file at the limit was stored.
    EXPECT_EQ(listed(*kl, first), QStringLiteral("at-limit:1048576"));
}

TEST_P(AttachmentsTest, OnlyUsersWhoMayChangeTheRecordChangeItsAttachments)
{
    // HR01 changes its own records and its group's, deletes none.
    const QString second
        = scalar(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA WHERE TA001 > '%1'").arg(first)).toString();
    setCreator(first, QStringLiteral("KL"), QStringLiteral("ADMIN"));
    setCreator(second, QStringLiteral("HR01"), QStringLiteral("HR"));
    auto kl = services();
    auto hr = services(QStringLiteral("HR01"));
    // KL owns first, so its file goes in as number 1.
    ASSERT_EQ(add(*kl, first, QStringLiteral("kl.txt"), "k"), QStringLiteral("1"));

    EXPECT_THROW(add(*hr, first, QStringLiteral("hr.txt"), "h"), Exception) << "someone else's record";
    EXPECT_THROW(counter(*hr, QStringLiteral("AnnexRemove"), { Program, first, 1 }), Exception);
    // HR01 may still list and read files of a record it may not change.
    EXPECT_EQ(listed(*hr, first), QStringLiteral("kl.txt:1")) << "reading needs no change right";
    EXPECT_EQ(read(*hr, first, 1), QByteArray("k"));

    EXPECT_EQ(add(*hr, second, QStringLiteral("hr.txt"), "h"), QStringLiteral("1")) << "its own record";
    // HR01 may also remove a file from its own record, and stored confirms the row is gone.
    counter(*hr, QStringLiteral("AnnexRemove"), { Program, second, 1 });
    EXPECT_EQ(stored(second), 0);

    EXPECT_THROW(add(*kl, QStringLiteral("NO-SUCH"), QStringLiteral("x"), "x"), Exception)
        << "no record, no attachments";
    // A name of 256 characters is refused rather than cut.
    EXPECT_THROW(add(*kl, first, QString(256, QLatin1Char('n')), "x"), Exception) << "a name too long to keep whole";
    // The company is the session's, whatever the call names.
    EXPECT_THROW(kl->call(QStringLiteral("GETCOUNTER"), QStringLiteral("AnnexList"),
                     Variant::fromList({ Program, first }), Variant::fromList({ QStringLiteral("OTHER"), QString() })),
        Exception);
    // Every refused call above left first with only KL's single file.
    EXPECT_EQ(stored(first), 1);
}

TEST_P(AttachmentsTest, DeletingARecordRemovesItsAttachmentsInTheSameTransaction)
{
    const QString second
        = scalar(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA WHERE TA001 > '%1'").arg(first)).toString();
    setCreator(first, QStringLiteral("KL"), QStringLiteral("ADMIN"));
    auto kl = services();
    add(*kl, first, QStringLiteral("a"), "a");
    add(*kl, first, QStringLiteral("b"), "b");
    add(*kl, second, QStringLiteral("c"), "c");

    // Deletes one record through a pvdMain save as the given user, emptying the body column so the
    // delete lists no nested rows.
    auto removeRecord = [this](const QString &user, const QString &record) {
        auto server = connect(user);
        const DataPacket packet = open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA001 = '%1'").arg(record));
        DeltaRow gone;
        gone.kind = DeltaKind::Delete;
        gone.oldValues = packet.rows.at(0);
        const int nested = Packets::indexOf(packet.fields, QStringLiteral("qryBody"));
        if (nested >= 0)
            gone.oldValues[nested] = Variant();
        return apply(*server, QStringLiteral("pvdMain"), deltaOf(packet, { gone }));
    };
    // A refused delete keeps the record and its files.
    EXPECT_FALSE(removeRecord(QStringLiteral("HR01"), first).errors.isEmpty());
    // HR01's refused delete left both of first's files in place.
    EXPECT_EQ(stored(first), 2);

    const ApplyResult result = removeRecord(QStringLiteral("KL"), first);
    ASSERT_TRUE(result.errors.isEmpty()) << result.errors.value(0).message.toStdString();
    // The accepted delete took first's files with it, while second keeps its own.
    EXPECT_EQ(stored(first), 0);
    EXPECT_EQ(stored(second), 1) << "other records keep theirs";
}

INSTANTIATE_DRIVER_TESTS(AttachmentsTest);

} // namespace tessaro::server::test
