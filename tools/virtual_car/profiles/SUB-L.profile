# A subwoofer 4.0 ms (192 samples at 48 kHz) away, low-passed at 90 Hz, wired inverted.
semantic_id=SUB-L
label=Subwoofer
delay_samples=192
gain_db=0
polarity_inverted=1
biquad=lowpass,90,0.707,0
biquad=lowpass,90,0.707,0
