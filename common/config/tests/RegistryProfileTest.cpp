// The per-user settings store: the administrator password beside the main settings file, the
// alert sections, the cipher key setting, and the store's privacy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "TestConfig.h"
#include "common/config/PasswordCipher.h"
#include "common/config/RegistryProfile.h"
#include "common/config/SettingsCheck.h"

namespace vg::config::test {
namespace {

// Each test points XDG_CONFIG_HOME at its own temporary folder, so OpenUserProfile starts from an
// empty store. TearDown puts the variable back as it was.
class ConfigUserStore : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // The value is copied before setenv runs, because setenv may invalidate the pointer that
        // getenv returned.
        saved_ = old ? old : "";
        // hadOld_ separates "unset" from "set to empty", so TearDown can unset instead of leaving
        // an empty value behind.
        hadOld_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    TempFolder home_;
    std::string saved_;
    bool hadOld_ = false;
};

TEST_F(ConfigUserStore, TheAdministratorPasswordTravelsWithTheMainSettingsFile) {
    // An empty store yields an empty administrator password, an update clock of 3600 and the
    // default cipher key.
    UserProfile profile = OpenUserProfile();
    EXPECT_EQ(ReadAdminPassword(profile), "");
    EXPECT_EQ(ReadUpdateClock(profile), 3600);
    EXPECT_EQ(ReadCipherKey(profile), kDefaultCipherKey);

    FakeDrivers drivers;
    Configuration c;
    BuildSmall(drivers, c);
    c.settings.adminPassword = EncipherPassword("admin", ReadCipherKey(profile));
    TempFolder folder;
    std::string error;
    // A save with a store also writes the enciphered administrator password into that store,
    // exactly as enciphered.
    ASSERT_TRUE(SaveMainSettings(folder.File(kMainSettingsFile), c.settings, c.devices, &profile, &error)) << error;
    EXPECT_EQ(ReadAdminPassword(profile), "ff665e740a133ad35a56162780a79dff9940cf");

    Configuration read;
    // A load with the store brings the password back into the settings.
    LoadMainSettings(folder.File(kMainSettingsFile), drivers.Lookup(), MainSettingsDefaults::Steward(folder.Path()),
                     read.settings, read.devices, &profile);
    EXPECT_EQ(read.settings.adminPassword, c.settings.adminPassword);

    // A refused configuration touches neither the file nor the store.
    c.settings.adminPassword = "changed";
    // A quote in a label makes the save refuse the configuration. The store keeps the password
    // from before, so the check runs before anything is written.
    c.devices.Records()[0]->Label = "bad\"label";
    EXPECT_FALSE(SaveMainSettings(folder.File(kMainSettingsFile), c.settings, c.devices, &profile, &error));
    EXPECT_EQ(ReadAdminPassword(profile), "ff665e740a133ad35a56162780a79dff9940cf");

    struct stat st {};
    ASSERT_EQ(stat(profile.Path().c_str(), &st), 0);
    // Only the owner may read and write the store file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(profile.Path().find("Kivo Vazivazevoveze/Kivo Camera Recorder"), std::string::npos);
}

TEST_F(ConfigUserStore, TheCipherKeyIsASetting) {
    UserProfile profile = OpenUserProfile();
    // Changing the cipher key setting in [General] changes what EncipherPassword gives for the
    // same text.
    ASSERT_TRUE(profile.WriteString(kGeneralSection, kCipherKeyName, "OtherKey12345678"));
    EXPECT_EQ(EncipherPassword("admin", ReadCipherKey(profile)), "ff038e25cd80ad2776185bba28383387");
}

TEST_F(ConfigUserStore, MailAndSmsSettingsRoundTripWithTheirDefaults) {
    UserProfile profile = OpenUserProfile();
    const SmsSettings fresh = ReadSmsSettings(profile);
    EXPECT_EQ(fresh.COMPort, "COM1");
    EXPECT_EQ(fresh.Delay, 10);
    EXPECT_EQ(fresh.Baudrate, 19200);
    // The second argument replaces the default SMS delay of 10.
    EXPECT_EQ(ReadSmsSettings(profile, 0).Delay, 0);  // the recorder's default

    MailSettings mail;
    mail.UseSMTP = 1;
    mail.SMTPAuth = 1;
    mail.SMTPSender = "rec@example.org";
    mail.SMTPServer = "mail.example.org";
    mail.SMTPUser = "rec";
    mail.SMTPPass = " p\"a ss ";  // blanks at both ends and a quote survive
    mail.Enabled = 1;
    mail.Delay = 5;
    mail.AttachImage = 1;
    mail.Recipients = "a@example.org;b@example.org";
    mail.Subject = "Alarm";
    mail.Message = "Camera %s";
    std::string error;
    // The server part and the alert part are written separately, and reading the store gives back
    // both together.
    ASSERT_TRUE(WriteMailServerSettings(profile, mail, &error)) << error;
    ASSERT_TRUE(WriteMailAlertSettings(profile, mail, &error)) << error;
    EXPECT_EQ(ReadMailSettings(profile), mail);

    SmsSettings sms;
    sms.Enabled = 1;
    sms.Recipient = "+4912345";
    sms.SMSCentral = "+4900000";
    sms.Message = "Alarm. Camera 1";
    sms.COMPort = "COM2";
    sms.SIMPin = "1234";
    sms.SIMPuk = "12345678";
    sms.Delay = 3;
    ASSERT_TRUE(WriteSmsSettings(profile, sms, &error)) << error;
    EXPECT_EQ(ReadSmsSettings(profile), sms);

    MailSettings bad = mail;
    // The subject tries to start a new line and a [General] header. The write is refused, the mail
    // settings stay as before and no administrator password appears.
    bad.Subject = "x\r\n[General]\r\nAdminPassword=";
    EXPECT_FALSE(WriteMailAlertSettings(profile, bad, &error));
    EXPECT_EQ(ReadMailSettings(profile), mail);
    EXPECT_EQ(ReadAdminPassword(profile), "");
}

// Every settings file this system writes, and the store as its writers leave it, is read whole:
// none is ever taken for one that cannot be understood, whatever texts it holds.
TEST_F(ConfigUserStore, WhatThisSystemWritesIsNeverTakenForDamaged) {
    FakeDrivers drivers;
    const struct {
        const char* what;
        void (*build)(const FakeDrivers&, Configuration&);
    } configurations[] = {{"no devices", nullptr}, {"small", BuildSmall}, {"full", BuildFull}};
    for (const auto& c : configurations) {
        SCOPED_TRACE(c.what);
        Configuration config;
        if (c.build) c.build(drivers, config);
        TempFolder folder;
        SaveAll(config, folder.Path());
        UserProfile profile = OpenUserProfile();
        MailSettings mail;
        // Each text holds characters that mean something in settings-file lines: brackets,
        // semicolons, hashes, equal signs, quotes, blanks at the ends and multi-byte letters.
        mail.SMTPServer = "[mail]";
        mail.SMTPPass = " ; # = [x] ";
        mail.Subject = "=[General]";
        mail.Message = "# \xCE\xA9 \xE6\x97\xA5 \xF0\x9F\x9A\xA8";
        SmsSettings sms;
        sms.Message = "\"[SMS]\"";
        std::string error;
        ASSERT_TRUE(WriteMailServerSettings(profile, mail, &error)) << error;
        ASSERT_TRUE(WriteMailAlertSettings(profile, mail, &error)) << error;
        ASSERT_TRUE(WriteSmsSettings(profile, sms, &error)) << error;
        config.settings.adminPassword = EncipherPassword("admin", ReadCipherKey(profile));
        ASSERT_TRUE(SaveMainSettings(folder.File(kMainSettingsFile), config.settings, config.devices, &profile, &error))
            << error;
        const std::vector<std::string> problems = UnusableSettingsFiles(folder.Path(), &profile);
        // The streamed problems[0] is evaluated only when the expectation fails, that is, when the
        // list is not empty.
        EXPECT_TRUE(problems.empty()) << problems[0];
        EXPECT_EQ(ReadMailSettings(profile), mail);
        EXPECT_EQ(ReadSmsSettings(profile), sms);
    }
}

// A store that cannot be understood is never written; what needs no write goes on (Steward's
// save with the password as read), and a refused write says why.
TEST_F(ConfigUserStore, AStoreThatCannotBeUnderstoodRefusesWritesAndSaysWhy) {
    UserProfile profile = OpenUserProfile();
    // A valid password is stored first. The file is then overwritten with text whose [Mail] header
    // has more text after its closing bracket.
    ASSERT_TRUE(profile.WriteString(kGeneralSection, kAdminPasswordKey, "00ff"));
    const std::string damaged = "[General]\r\nAdminPassword=00ff\r\n[Mail]Subject=Door open\r\n";
    WriteFile(profile.Path(), damaged);

    FakeDrivers drivers;
    Configuration c;
    BuildSmall(drivers, c);
    c.settings.adminPassword = "00ff";
    TempFolder folder;
    std::string error;
    // The password equals the one already stored, so no store write is needed and the save
    // succeeds.
    EXPECT_TRUE(SaveMainSettings(folder.File(kMainSettingsFile), c.settings, c.devices, &profile, &error)) << error;

    c.settings.adminPassword = "11ee";
    // A different password needs a store write, so the save is refused with an error naming the
    // unreadable header.
    EXPECT_FALSE(SaveMainSettings(folder.File(kMainSettingsFile), c.settings, c.devices, &profile, &error));
    EXPECT_NE(error.find("cannot be understood: a section header with text after its closing bracket"), std::string::npos)
        << error;
    MailSettings mail;
    mail.Subject = "Gate";
    EXPECT_FALSE(WriteMailAlertSettings(profile, mail, &error));
    EXPECT_NE(error.find(profile.Path() + " is left as it is"), std::string::npos) << error;
    // After both refusals the store file still holds exactly the damaged text.
    EXPECT_EQ(ReadFile(profile.Path()), damaged);
}

}  // namespace
}  // namespace vg::config::test
