import QtQuick
import QtQuick.Layouts
import Corvanel

// The game settings: how the game is shown, its frame rate, its intro, v-sync, sound and
// controllers. Each choice is saved at once and reaches the game at its next start; nothing
// changes while the game runs.
ColumnLayout {
    id: panel
    required property LauncherModel model
    readonly property GameSettingsPanel settings: model.gameSettings
    readonly property bool changeable: !model.playing && !model.busy

    spacing: 10

    // One setting: its label and a button for each value, the current one lit.
    component Choices: RowLayout {
        id: choices
        property string label
        property string name
        property string current
        // [value, text] pairs, in the order shown.
        property var options: []
        property bool changeable
        signal chosen(string value)

        Layout.fillWidth: true
        spacing: 8

        Text {
            Layout.preferredWidth: 170
            text: choices.label
            color: HaloTheme.ink
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Repeater {
            model: choices.options
            HaloButtonStyle {
                required property var modelData
                objectName: choices.name + "_" + modelData[0]
                text: modelData[1]
                prominent: choices.current === modelData[0]
                enabled: choices.changeable
                onClicked: choices.chosen(modelData[0])
            }
        }
    }

    Eyebrow {
        text: "GAME SETTINGS"
    }
    BodyText {
        objectName: "settingsNote"
        Layout.fillWidth: true
        visible: text !== ""
        text: panel.settings.note
        color: HaloTheme.warning
    }
    Choices {
        label: "Display"
        name: "display"
        current: panel.settings.display
        options: [["window", "In a window"], ["fullscreen", "Full screen"], ["desktop", "In a desktop of its own"]]
        changeable: panel.changeable
        onChosen: value => panel.settings.change("display", value)
    }
    Flow {
        objectName: "desktopSizes"
        Layout.fillWidth: true
        Layout.leftMargin: 178
        visible: panel.settings.display === "desktop"
        spacing: 8
        Repeater {
            model: panel.settings.desktopSizes
            HaloButtonStyle {
                required property string modelData
                objectName: "desktop_" + modelData
                text: modelData.replace("x", " × ")
                prominent: panel.settings.desktopSize === modelData
                enabled: panel.changeable
                onClicked: panel.settings.chooseDesktop(modelData)
            }
        }
    }
    Choices {
        label: "Frame rate"
        name: "fps_limit"
        current: panel.settings.fpsLimit
        options: [["30", "30"], ["60", "60"], ["120", "120"], ["144", "144"], ["none", "No limit"]]
        changeable: panel.changeable
        onChosen: value => panel.settings.change("fps_limit", value)
    }
    Choices {
        label: "Intro"
        name: "skip_intro"
        current: panel.settings.skipIntro ? "on" : "off"
        options: [["on", "Skip it"], ["off", "Play it"]]
        changeable: panel.changeable
        onChosen: value => panel.settings.change("skip_intro", value)
    }
    Choices {
        label: "V-sync"
        name: "vsync"
        current: panel.settings.vsync ? "on" : "off"
        options: [["on", "On"], ["off", "Off"]]
        changeable: panel.changeable
        onChosen: value => panel.settings.change("vsync", value)
    }
    Choices {
        label: "Sound"
        name: "sound"
        current: panel.settings.sound ? "on" : "off"
        options: [["on", "On"], ["off", "Off"]]
        changeable: panel.changeable
        onChosen: value => panel.settings.change("sound", value)
    }
    Choices {
        label: "Treat PlayStation and Nintendo controllers as Xbox controllers"
        name: "xbox_pads"
        current: panel.settings.xboxPads ? "on" : "off"
        options: [["on", "Yes"], ["off", "No"]]
        changeable: panel.changeable
        onChosen: value => panel.settings.change("xbox_pads", value)
    }
}
