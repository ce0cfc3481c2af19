// VemoAbstractButton: the behaviour of an in-world button, mixed into an element. A push button
// follows the mouse from the press to the release (through the world's mouse tracking) and acts
// on the release over itself; a toggle button (check box, radio button) changes on the press.
// It tells its owner by broadcasting the message ids the owner chose, with the element as data;
// an id of 0 sends nothing.
#pragma once

#include "Core/VemoBroadcaster.h"
#include "Core/VemoTypes.h"
#include "World/VemoRadioBroadcaster.h"

class VemoElement;
class VemoMouseTrackPick;
class VemoPickResult;

class VemoAbstractButton : public VemoBroadcaster {
public:
    VemoAbstractButton();
    ~VemoAbstractButton() override;

    // Toggle buttons only. select tells the button's radio group first (which deselects the
    // others); neither sends the owner's messages.
    virtual void select();
    virtual void deselect();
    // A press (down) or release reaching `element`; `broadcaster` is the world's, which sends
    // the mouse tracking a pressed push button listens to. The owner may delete the button in
    // answer to its message: nothing touches it afterwards.
    virtual void clicked(VemoPickResult* result, bool down, VemoBroadcaster* broadcaster,
                         VemoElement* element);
    // One step of mouse tracking while a push button is pressed.
    virtual void track(VemoMouseTrackPick* pick, VemoBroadcaster* broadcaster, VemoElement* element);

    bool selected = false;  // for a push button: pressed and under the mouse
    bool toggle = false;    // check box or radio button
    VemoLong click_message = 0;
    VemoLong down_message = 0;  // push buttons: at the press and every tracking step over the button
    VemoRadioBroadcaster radio_broadcaster;

protected:
    // A press ends when the element leaves the world it was made in (the world whose
    // `broadcaster` it listens to): the element no longer follows that world's mouse and a push
    // button is no longer selected; nothing is sent. True when the state changed.
    bool end_press(VemoBroadcaster& broadcaster, VemoElement* element);

private:
    void send(VemoLong message, VemoElement* element);
};
