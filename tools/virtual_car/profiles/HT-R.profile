# Built-in profile of the lab self-test: the right tweeter, 2.0 ms
# (96 samples at 48 kHz) from the microphone, 6 dB down, with a gentle
# presence peak. The virtual car renders it; the self-test's checks expect
# the response 96 samples after the loopback.
semantic_id=HT-R
label=Tweeter right
delay_samples=96
gain_db=-6
polarity_inverted=0
biquad=peaking,3000,1.2,3
