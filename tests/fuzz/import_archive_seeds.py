#!/usr/bin/env python3
"""Writes the hand-made seeds of the import_archive fuzz target into seeds/import_archive/.

Each archive shows one hostile case of a whole-archive import: one media entry reached by
several letter cases of its name, entry names that climb out of the media folder, a looped clip
over an embedded file (and over an entry whose CRC is wrong), and plug-in states named by
external paths beside states stored in the archive. The bytes are fixed (fixed timestamps, no
randomness), so running this again rewrites the same files.
"""
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "import_archive")
STAMP = (2024, 1, 1, 0, 0, 0)


def wav(frames=200, rate=8000):
    data = bytes((i * 37) & 0xFF for i in range(frames * 2))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def project(devices, clips):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<Project version="1.0">
  <Application name="Fuzz" version="1"/>
  <Transport><Tempo unit="bpm" value="120"/></Transport>
  <Structure>
    <Track contentType="audio" id="t1" name="A">
      <Channel audioChannels="1" role="regular" id="c1"><Devices>{devices}</Devices></Channel>
    </Track>
  </Structure>
  <Arrangement id="a">
    <Lanes timeUnit="seconds" id="l"><Clips track="t1" id="cl">{clips}</Clips></Lanes>
  </Arrangement>
</Project>
"""


def audio_clip(path, time=0, extra=""):
    return (f'<Clip time="{time}" duration="0.025" {extra}>'
            f'<Audio channels="1" sampleRate="8000" duration="0.025">'
            f'<File path="{path}"/></Audio></Clip>')


def write(name, entries, bad_crc=()):
    path = os.path.join(OUT, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    if bad_crc:
        blob = bytearray(open(path, "rb").read())
        with zipfile.ZipFile(path) as z:
            infos = {i.filename: i for i in z.infolist()}
        for entry in bad_crc:
            info = infos[entry]
            wrong = struct.pack("<I", info.CRC ^ 0xFFFFFFFF)
            blob[info.header_offset + 14:info.header_offset + 18] = wrong
            # The central record of this entry: the one whose local-header offset matches.
            central = blob.index(b"PK\x01\x02")
            while struct.unpack_from("<I", blob, central + 42)[0] != info.header_offset:
                central = blob.index(b"PK\x01\x02", central + 4)
            blob[central + 16:central + 20] = wrong
        open(path, "wb").write(bytes(blob))


def main():
    os.makedirs(OUT, exist_ok=True)
    sound = wav()

    spellings = ["audio/Take.wav", "audio/take.wav", "AUDIO/TAKE.WAV", "Audio/take.Wav",
                 "./audio\\TAKE.wav"]
    write("case-spellings.dawproject", [
        ("project.xml", project("", "".join(audio_clip(p, i) for i, p in enumerate(spellings)))),
        ("audio/Take.wav", sound),
    ])

    climbing = ["../escape.wav", "audio/../../up.wav", "/abs.wav", "..\\back.wav",
                "audio/./../../../deep.wav"]
    write("climbing-names.dawproject", [
        ("project.xml", project("", "".join(audio_clip(p, i) for i, p in enumerate(climbing)))),
    ] + [(p, sound) for p in climbing])

    looped = (f'<Clip time="0" duration="64" loopStart="0" loopEnd="1" contentTimeUnit="seconds">'
              f'<Clips>{audio_clip("audio/loop.wav")}{audio_clip("audio/bad-crc.wav", 0.5)}'
              f'</Clips></Clip>')
    write("looped-embedded.dawproject", [
        ("project.xml", project("", looped)),
        ("audio/loop.wav", sound),
        ("audio/bad-crc.wav", sound),
    ], bad_crc=["audio/bad-crc.wav"])

    vstpreset = open(os.path.join(HERE, "seeds", "plugin_state",
                                  "pedalboard_CHOWTapeModel.vst3.vstpreset"), "rb").read()
    clap = open(os.path.join(HERE, "seeds", "plugin_state", "wrapped.clap-preset"), "rb").read()
    devices = (
        '<ClapPlugin deviceID="com.maker.synth" deviceName="Key">'
        '<State path="../.keys/id_rsa" external="true"/></ClapPlugin>'
        '<Vst3Plugin deviceID="000102030405060708090A0B0C0D0E0F" deviceName="Env">'
        '<State path="/proc/self/environ" external="true"/></Vst3Plugin>'
        '<Vst2Plugin deviceID="1234" deviceName="Up"><State path="../../x.fxp" external="true"/>'
        '</Vst2Plugin>'
        '<Vst3Plugin deviceID="000102030405060708090A0B0C0D0E0F" deviceName="Tape">'
        '<State path="plugins/tape.vstpreset"/></Vst3Plugin>'
        '<ClapPlugin deviceID="com.maker.synth" deviceName="Synth">'
        '<State path="plugins/synth.clap-preset"/></ClapPlugin>')
    write("external-states.dawproject", [
        ("project.xml", project(devices, audio_clip("audio/a.wav"))),
        ("audio/a.wav", sound),
        ("plugins/tape.vstpreset", vstpreset),
        ("plugins/synth.clap-preset", clap),
    ])


if __name__ == "__main__":
    main()
