// total is the running total of the cart
class Cart {
    private int sum = 0;      /* the total so far */
    private int totalCount;

    void add(int price) {
        sum = sum + price;
        log("total: " + sum);
    }
}
