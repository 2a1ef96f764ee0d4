import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanel

// The setup guide inside the window, so that it needs no browser; or the sentence that says
// why it cannot be shown. The page file stays for those who want it in their browser.
T.Popup {
    id: view
    required property LauncherModel model
    property string page
    property string note

    /// Shows the guide's `page` (or `note` when there is nothing to show) from its top.
    function show(page, note) {
        view.page = page
        view.note = note
        flick.contentY = 0
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 80 : 760, 820)
    height: parent ? parent.height - 100 : 600
    padding: 24
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    onOpened: {
        closeButton.forceActiveFocus(Qt.TabFocusReason)
        closeButton.focusReason = Qt.TabFocusReason
    }

    T.Overlay.modal: Rectangle {
        color: HaloTheme.fade(HaloTheme.navy, 0.72)
    }

    background: Rectangle {
        color: HaloTheme.navy
        border.width: 1
        border.color: HaloTheme.fade(HaloTheme.edge, 0.6)
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 2
            color: HaloTheme.fade(HaloTheme.accent, 0.6)
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: "Setup guide"

        BodyText {
            objectName: "guideNote"
            Layout.fillWidth: true
            visible: view.note !== ""
            text: view.note
            font.pixelSize: 13
            lineSpacing: 4
        }
        Flickable {
            id: flick
            objectName: "guideScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.page !== ""
            clip: true
            contentWidth: width
            contentHeight: guideText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Text {
                id: guideText
                objectName: "guideText"
                width: flick.width - 12
                text: view.page
                textFormat: Text.RichText
                color: HaloTheme.ink
                linkColor: HaloTheme.accent
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        Item {
            Layout.fillHeight: true
            visible: !flick.visible
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12

            HaloButtonStyle {
                objectName: "guideInBrowser"
                visible: view.page !== ""
                text: "Open in browser"
                onClicked: view.model.openGuide()
            }
            HaloButtonStyle {
                id: closeButton
                objectName: "guideClose"
                Layout.minimumWidth: 96
                prominent: true
                text: "Close"
                onClicked: view.close()
            }
        }
    }
}
