import QtQuick
import QtTest
import Tessaline 1.0
import "qrc:/ui"

TestCase {
    id: test
    name: "HomePage"
    when: windowShown
    visible: true
    width: 1000
    height: 1400

    Component {
        id: homeComponent
        HomeContent { width: 900 }
    }
    Component {
        id: settingsComponent
        SettingsContent { width: 900 }
    }

    SignalSpy {
        id: notifications
        target: HomeScreen
        signalName: "notificationRequested"
    }
    SignalSpy {
        id: stateNotices
        target: HomeScreen
        signalName: "notified"
    }

    property var page: null

    function init() {
        page = createTemporaryObject(homeComponent, test)
        verify(page)
        notifications.clear()
        stateNotices.clear()
    }

    function cleanup() {
        if (HomeScreen.isRunning) {
            HomeScreen.stopServers()
            tryCompare(HomeScreen, "isRunning", false, 10000)
        }
        if (HomeScreen.allowAnonymous) HomeScreen.setAllowAnonymous(false)
        if (HomeScreen.allowUploads) HomeScreen.setAllowUploads(false)
        if (HomeScreen.allowChanges) HomeScreen.setAllowChanges(false)
        testSupport.setSharedDirectory(testSupport.sharedFolder())
    }

    function field(name) { return findChild(page, name) }
    function input(name) { return field(name).input }

    // Puts the caret in a field with everything selected, as a user about to type over it.
    function selectField(name) {
        const box = input(name)
        mouseClick(box)
        box.selectAll()
        verify(box.activeFocus)
        return box
    }

    function waitStored(name, value) {
        tryVerify(() => testSupport.stored(name) === value, 5000, name + " stored as " + value)
    }

    function startWithFreePort() {
        const port = testSupport.freePort()
        selectField("portField")
        keyClick(String(port)[0])
        for (let i = 1; i < String(port).length; ++i) keyClick(String(port)[i])
        waitStored("ftpPort", port)
        mouseClick(findChild(page, "startButton"))
        tryCompare(HomeScreen, "isRunning", true, 15000)
        tryVerify(() => HomeScreen.ftpLink !== "" && !HomeScreen.httpLink.endsWith(":0"), 15000)
        return port
    }

    function test_port_field_rules_data() {
        return [
            { tag: "letters", keys: "abc", stored: 2121, shown: "2121" },
            { tag: "lone minus", keys: "-", stored: 2121, shown: "2121" },
            { tag: "digits", keys: "8021", stored: 8021, shown: "8021" },
            { tag: "zero", keys: "0", stored: 0, shown: "0" },
            { tag: "above range", keys: "70000", stored: 70000, shown: "70000" },
        ]
    }

    function test_port_field_rules(data) {
        selectField("portField")
        for (const key of data.keys) keyClick(key)
        waitStored("ftpPort", data.stored)
        tryCompare(input("portField"), "text", data.shown)
    }

    function test_port_read_at_each_keystroke() {
        selectField("portField")
        const seen = []
        for (const key of "8021") {
            keyClick(key)
            // Each keystroke reaches the state before the next one is typed.
            tryVerify(() => testSupport.stored("ftpPort") === Number(input("portField").text), 5000)
            seen.push(testSupport.stored("ftpPort"))
        }
        compare(seen, [8, 80, 802, 8021])
    }

    function test_pasted_negative_port_is_stored() {
        testSupport.setClipboardText("-5")
        selectField("portField")
        keyClick(Qt.Key_V, Qt.ControlModifier)
        waitStored("ftpPort", -5)
        compare(input("portField").text, "-5")
    }

    function test_empty_user_name_is_ignored_and_refilled() {
        const box = selectField("usernameField")
        keyClick(Qt.Key_Backspace)
        compare(box.text, "")
        testSupport.addLog("something happened")  // any rebuild refills the field
        tryCompare(box, "text", "user")
        compare(testSupport.stored("username"), "user")

        selectField("usernameField")
        for (const key of "alice") keyClick(key)
        waitStored("username", "alice")
        selectField("usernameField")
        for (const key of "user") keyClick(key)
        waitStored("username", "user")
    }

    function test_password_is_masked_and_edits_are_stored() {
        const box = input("passwordField")
        compare(box.echoMode, TextInput.Password)
        compare(box.passwordCharacter, "\u2022")
        compare(box.text, "Ab3x")
        // The eye button shows the password while pressed on, then hides it again.
        const eye = findChild(field("passwordField"), "visibilityButton")
        compare(eye.iconName, "visibility_off")
        mouseClick(eye)
        compare(box.echoMode, TextInput.Normal)
        mouseClick(eye)
        compare(box.echoMode, TextInput.Password)

        selectField("passwordField")
        keyClick("Z")
        waitStored("password", "Z")
        selectField("passwordField")
        for (const key of "Ab3x") keyClick(key)
        waitStored("password", "Ab3x")
    }

    function test_anonymous_switch_disables_and_keeps_credentials() {
        const toggle = findChild(page, "anonymousSwitch")
        verify(!findChild(page, "anonymousNotice").visible)
        mouseClick(toggle)
        waitStored("allowAnonymous", true)
        verify(!field("usernameField").fieldEnabled)
        verify(!input("usernameField").enabled)
        verify(!input("passwordField").enabled)
        verify(field("portField").fieldEnabled)
        verify(findChild(page, "anonymousNotice").visible)
        compare(input("usernameField").text, "user")
        compare(input("passwordField").text, "Ab3x")

        mouseClick(toggle)
        waitStored("allowAnonymous", false)
        verify(input("usernameField").enabled)
        verify(input("passwordField").enabled)
        verify(!findChild(page, "anonymousNotice").visible)
        compare(testSupport.stored("username"), "user")
        compare(testSupport.stored("password"), "Ab3x")
    }

    function test_settings_by_name_read_and_edit_the_configuration() {
        compare(HomeScreen.settings.username, HomeScreen.username)
        compare(HomeScreen.settings.ftpPort, HomeScreen.ftpPort)
        HomeScreen.editSetting("allowAnonymous", true)
        waitStored("allowAnonymous", true)
        verify(HomeScreen.allowAnonymous)
        compare(HomeScreen.settings.allowAnonymous, true)
        HomeScreen.editSetting("allowAnonymous", false)
        waitStored("allowAnonymous", false)
        // What fits no setting changes nothing.
        const before = HomeScreen.settings.httpPort
        HomeScreen.editSetting("httpPort", 70000)
        HomeScreen.editSetting("noSuchSetting", 1)
        compare(HomeScreen.settings.httpPort, before)

        // While sharing, the kept settings stay as the servers were started; the followed ones change.
        startWithFreePort()
        HomeScreen.editSetting("username", "mallory")
        HomeScreen.editSetting("allowUploads", true)
        waitStored("allowUploads", true)
        verify(testSupport.coreLines().endsWith("] Browser uploads enabled"), testSupport.coreLines())
        compare(testSupport.stored("username"), "user")
        compare(HomeScreen.settings.username, "user")
        compare(HomeScreen.settings.allowUploads, true)
    }

    function test_running_disables_controls_and_shows_links() {
        verify(!findChild(page, "connectionLinksCard").visible)
        const port = startWithFreePort()
        for (const name of ["portField", "usernameField", "passwordField"]) verify(!input(name).enabled, name)
        verify(!findChild(page, "anonymousSwitch").enabled)
        verify(!findChild(page, "startButton").enabled)
        verify(findChild(page, "stopButton").enabled)
        verify(findChild(page, "connectionLinksCard").visible)

        // The FTP card shows the password as dots; Copy Link gives the whole link. The cards have
        // just appeared: the click waits until they are laid out and drawn where they stay.
        waitForRendering(page)
        const ftpCard = findChild(page, "ftpLinkCard")
        const fullLink = HomeScreen.ftpLink
        verify(fullLink.startsWith("ftp://user:Ab3x@"), fullLink)
        verify(fullLink.endsWith(":" + port), fullLink)
        compare(findChild(ftpCard, "linkText").text, fullLink.replace(":Ab3x@", ":\u2022\u2022\u2022\u2022@"))
        compare(findChild(ftpCard, "accessLine").children[1].text, "Authentication required")
        mouseClick(findChild(ftpCard, "copyButton"))
        compare(testSupport.clipboardText(), fullLink)
        compare(notifications.count, 1)
        compare(notifications.signalArguments[0][0], "FTP Server link copied to clipboard")
        verify(Qt.colorEqual(notifications.signalArguments[0][1], "#2979FF"))

        const httpCard = findChild(page, "httpLinkCard")
        compare(findChild(httpCard, "linkText").text, HomeScreen.httpLink)
        mouseClick(findChild(httpCard, "copyButton"))
        compare(testSupport.clipboardText(), HomeScreen.httpLink)
        compare(notifications.signalArguments[1][0], "HTTP Server link copied to clipboard")
        verify(Qt.colorEqual(notifications.signalArguments[1][1], "#00BCD4"))

        mouseClick(findChild(page, "stopButton"))
        tryCompare(HomeScreen, "isRunning", false, 10000)
        verify(!findChild(page, "connectionLinksCard").visible)
        verify(input("portField").enabled)
        verify(findChild(page, "startButton").enabled)
        verify(!findChild(page, "stopButton").enabled)
    }

    // Sends a small file to the running HTTP server from QML's own XMLHttpRequest; the answer
    // as {status, text}.
    function put(path, body) {
        const port = HomeScreen.httpLink.split(":").pop()
        const request = new XMLHttpRequest()
        const answer = {status: 0, text: ""}
        request.onreadystatechange = function() {
            if (request.readyState === XMLHttpRequest.DONE) {
                answer.text = request.responseText
                answer.status = request.status
            }
        }
        request.open("PUT", "http://127.0.0.1:" + port + path)
        request.setRequestHeader("Authorization", "Basic " + Qt.btoa("user:Ab3x"))
        request.send(body)
        tryVerify(() => answer.status !== 0, 10000, "an answer to PUT " + path)
        return answer
    }

    function test_the_uploads_switch_applies_to_the_next_request() {
        startWithFreePort()
        const httpCard = findChild(page, "httpLinkCard")
        const ftpCard = findChild(page, "ftpLinkCard")
        verify(!findChild(httpCard, "uploadsLine").visible)
        compare(put("/files/from-qml.txt", "one").text, "Uploads are turned off")

        const settings = createTemporaryObject(settingsComponent, test, {y: 700})
        const uploadsSwitch = findChild(settings, "uploadsSwitch")
        verify(!uploadsSwitch.checked)
        mouseClick(uploadsSwitch)
        waitStored("allowUploads", true)
        verify(testSupport.coreLines().endsWith("] Browser uploads enabled"), testSupport.coreLines())
        const landed = put("/files/from-qml.txt", "two")
        compare(landed.status, 201)
        compare(landed.text, "from-qml.txt\n")
        verify(findChild(httpCard, "uploadsLine").visible)
        compare(findChild(httpCard, "uploadsLine").children[1].text, "Uploads allowed")
        verify(!findChild(ftpCard, "uploadsLine").visible)

        mouseClick(uploadsSwitch)
        waitStored("allowUploads", false)
        verify(testSupport.coreLines().endsWith("] Browser uploads disabled"), testSupport.coreLines())
        compare(put("/files/from-qml.txt", "three").status, 403)
        verify(!findChild(httpCard, "uploadsLine").visible)
    }

    // Asks the running HTTP server with the login; the answer as {status, text}.
    function ask(method, path) {
        const port = HomeScreen.httpLink.split(":").pop()
        const request = new XMLHttpRequest()
        const answer = {status: 0, text: ""}
        request.onreadystatechange = function() {
            if (request.readyState === XMLHttpRequest.DONE) {
                answer.text = request.responseText
                answer.status = request.status
            }
        }
        request.open(method, "http://127.0.0.1:" + port + path)
        request.setRequestHeader("Authorization", "Basic " + Qt.btoa("user:Ab3x"))
        request.send()
        tryVerify(() => answer.status !== 0, 10000, "an answer to " + method + " " + path)
        return answer
    }

    function test_the_changes_switch_applies_to_the_next_request() {
        startWithFreePort()
        const httpCard = findChild(page, "httpLinkCard")
        verify(!findChild(httpCard, "changesLine").visible)
        compare(JSON.parse(ask("GET", "/api/settings").text).changesAllowed, false)
        const refused = ask("POST", "/api/rename?path=nothing.txt&to=other.txt")
        compare([refused.status, refused.text], [403, "Changes are turned off"])

        const settings = createTemporaryObject(settingsComponent, test, {y: 700})
        const changesSwitch = findChild(settings, "changesSwitch")
        verify(!changesSwitch.checked)
        mouseClick(changesSwitch)
        waitStored("allowChanges", true)
        verify(testSupport.coreLines().endsWith("] Browser changes enabled"), testSupport.coreLines())
        compare(JSON.parse(ask("GET", "/api/settings").text).changesAllowed, true)
        compare(ask("POST", "/api/rename?path=nothing.txt&to=other.txt").status, 404)
        verify(findChild(httpCard, "changesLine").visible)
        compare(findChild(httpCard, "changesLine").children[1].text, "Changes allowed")
        verify(!findChild(findChild(page, "ftpLinkCard"), "changesLine").visible)
        // The uploads switch is a switch of its own.
        verify(!findChild(settings, "uploadsSwitch").checked)
        verify(!findChild(httpCard, "uploadsLine").visible)

        mouseClick(changesSwitch)
        waitStored("allowChanges", false)
        verify(testSupport.coreLines().endsWith("] Browser changes disabled"), testSupport.coreLines())
        compare(ask("POST", "/api/rename?path=nothing.txt&to=other.txt").status, 403)
        verify(!findChild(httpCard, "changesLine").visible)
    }

    function test_anonymous_links_carry_no_credentials() {
        mouseClick(findChild(page, "anonymousSwitch"))
        waitStored("allowAnonymous", true)
        startWithFreePort()
        verify(!HomeScreen.ftpLink.includes("@"), HomeScreen.ftpLink)
        compare(findChild(findChild(page, "ftpLinkCard"), "linkText").text, HomeScreen.ftpLink)
        for (const card of ["ftpLinkCard", "httpLinkCard"])
            compare(findChild(findChild(page, card), "accessLine").children[1].text, "Anonymous login enabled")
        // The notice stays while running; the switch is locked.
        verify(findChild(page, "anonymousNotice").visible)
        verify(!findChild(page, "anonymousSwitch").enabled)
    }

    function test_failed_starts_notify_in_red_data() {
        return [
            { tag: "no directory", folder: "", port: 0, text: "No directory selected" },
            { tag: "missing directory", folder: "/nonexistent/tessaline-test", port: 0,
              text: "Server start failed: Shared directory not found: /nonexistent/tessaline-test" },
            { tag: "port zero", folder: null, port: "0", text: "Server start failed: FTP port 0 is out of range (1 to 65535)" },
            { tag: "negative port", folder: null, port: "-5", text: "Server start failed: FTP port -5 is out of range (1 to 65535)" },
            { tag: "port above range", folder: null, port: "65536",
              text: "Server start failed: FTP port 65536 is out of range (1 to 65535)" },
        ]
    }

    function test_failed_starts_notify_in_red(data) {
        if (data.folder !== null) testSupport.setSharedDirectory(data.folder)
        if (data.port !== 0) {
            testSupport.setClipboardText(data.port)
            selectField("portField")
            keyClick(Qt.Key_V, Qt.ControlModifier)
            waitStored("ftpPort", Number(data.port))
        } else {
            selectField("portField")
            for (const key of String(testSupport.freePort())) keyClick(key)
        }
        mouseClick(findChild(page, "startButton"))
        tryCompare(stateNotices, "count", 1, 10000)
        compare(stateNotices.signalArguments[0][0], data.text)
        verify(Qt.colorEqual(Theme.notificationColor(stateNotices.signalArguments[0][1]), "#F44336"))
        compare(HomeScreen.isRunning, false)
        // The window stays usable.
        verify(findChild(page, "startButton").enabled)
        verify(input("portField").enabled)
    }

    function test_http_port_in_use_fails_the_start() {
        const taken = testSupport.occupyPort()
        testSupport.setHttpPort(taken)
        selectField("portField")
        for (const key of String(testSupport.freePort())) keyClick(key)
        mouseClick(findChild(page, "startButton"))
        tryCompare(stateNotices, "count", 1, 10000)
        verify(stateNotices.signalArguments[0][0].startsWith("Server start failed: "), stateNotices.signalArguments[0][0])
        verify(Qt.colorEqual(Theme.notificationColor(stateNotices.signalArguments[0][1]), "#F44336"))
        tryCompare(HomeScreen, "isRunning", false, 5000)
        verify(!findChild(page, "connectionLinksCard").visible)
        testSupport.setHttpPort(0)
        testSupport.releasePorts()
    }

    function test_ftp_port_in_use_is_notified_while_http_runs() {
        const taken = testSupport.occupyPort()
        testSupport.setClipboardText(String(taken))
        selectField("portField")
        keyClick(Qt.Key_V, Qt.ControlModifier)
        waitStored("ftpPort", taken)
        mouseClick(findChild(page, "startButton"))
        tryCompare(stateNotices, "count", 1, 15000)
        verify(stateNotices.signalArguments[0][0].startsWith("FTP Server error: "), stateNotices.signalArguments[0][0])
        verify(Qt.colorEqual(Theme.notificationColor(stateNotices.signalArguments[0][1]), "#F44336"))
        // The HTTP server keeps serving, as the start itself succeeded.
        compare(HomeScreen.isRunning, true)
        testSupport.releasePorts()
    }

    function test_directory_box() {
        const shown = findChild(page, "sharedDirectoryText")
        compare(shown.text, testSupport.sharedFolder())
        const longPath = "/" + "very-long-folder-name/".repeat(40) + "end"
        testSupport.setSharedDirectory(longPath)
        testSupport.addLog("rebuild")  // the copy of the state travels with the next change
        HomeScreen.setAllowAnonymous(false)
        tryCompare(shown, "text", longPath)
        verify(shown.truncated, "a long path ends in an ellipsis")
        compare(shown.lineCount, 1)
        testSupport.setSharedDirectory("")
        HomeScreen.setAllowAnonymous(false)
        tryCompare(shown, "text", "No directory selected")
    }
}
