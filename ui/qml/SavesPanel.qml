import QtQuick
import QtQuick.Layouts
import Corvanel

// The kept copies of the saves, newest first: each can be restored (after one question) or shown
// in its folder. Restoring is refused while the game plays.
ColumnLayout {
    id: panel
    required property LauncherModel model

    spacing: 10

    Eyebrow {
        text: "SAVES"
    }
    BodyText {
        objectName: "noKeptSaves"
        Layout.fillWidth: true
        visible: panel.model.keptSaves.length === 0
        text: "No copies of your saves are kept yet. Corvanel keeps one each time a game changed them."
    }
    Repeater {
        objectName: "keptSaves"
        model: panel.model.keptSaves
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 12

            Text {
                objectName: "keptSaveDate"
                Layout.fillWidth: true
                text: modelData.date
                color: HaloTheme.ink
                font.pixelSize: 13
            }
            Text {
                objectName: "keptSaveSize"
                text: modelData.size
                color: HaloTheme.muted
                font.pixelSize: 12
            }
            HaloButtonStyle {
                objectName: "restoreSaves"
                text: "Restore…"
                enabled: !panel.model.playing && !panel.model.busy
                onClicked: {
                    question.name = modelData.name
                    question.heading = "Restore your saves from " + modelData.date + "?"
                    question.open()
                }
            }
            HaloButtonStyle {
                objectName: "showKeptCopy"
                text: "Show in folder"
                onClicked: panel.model.showKeptCopy(modelData.name)
            }
        }
    }

    HaloDialog {
        id: question
        objectName: "restoreQuestion"
        property string name
        eyebrow: "SAVES"
        paragraphs: ["Your current saves are copied first, so you can go back to them from this list."]
        acceptText: "Restore"
        rejectText: "Cancel"
        onAccepted: panel.model.restoreSaves(name)
    }
}
